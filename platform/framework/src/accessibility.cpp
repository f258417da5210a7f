// What assistive technology is told of a window: the name and description a
// program gives it. Qt's accessibility bridge (AT-SPI on Linux) reads them
// from the widget, and Qt announces each change (NameChanged,
// DescriptionChanged), so a screen reader speaks the new text. Main thread.
#include <QString>
#include <QWidget>

#include "wnd_impl.h"

namespace {

QString TextOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

}  // namespace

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
