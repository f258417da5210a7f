// What assistive technology is told of a window: that a frame window is a
// window, and the name and description a program gives it. Qt's
// accessibility bridge (AT-SPI on Linux) reads them from the widget, and Qt
// announces each change (NameChanged, DescriptionChanged), so a screen
// reader speaks the new text. Main thread.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "wnd_impl.h"

namespace {

constexpr const char* kFrameWindowProperty = "kestravonFrameWindow";

QString TextOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

// A frame window's widget is a plain QWidget, which Qt would present as a
// mere filler.
QAccessibleInterface* FrameWindowAccessible(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (className != QLatin1String("QWidget") || !widget || !widget->property(kFrameWindowProperty).toBool()) {
    return nullptr;
  }
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

namespace kfw {

void PresentAsWindow(QWidget* widget) {
  static const bool installed = [] {
    QAccessible::installFactory(&FrameWindowAccessible);
    return true;
  }();
  (void)installed;
  widget->setProperty(kFrameWindowProperty, true);
}

}  // namespace kfw

// Qt announces every set, even of the same text: only a real change is set,
// so a repaint that shows the same status says nothing.
void CWnd::SetAccessibleName(const char* name) {
  QWidget* widget = m_impl->widget;
  const QString text = TextOf(name);
  if (widget && widget->accessibleName() != text) widget->setAccessibleName(text);
}

void CWnd::SetAccessibleDescription(const char* description) {
  QWidget* widget = m_impl->widget;
  const QString text = TextOf(description);
  if (widget && widget->accessibleDescription() != text) widget->setAccessibleDescription(text);
}
