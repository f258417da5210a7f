// Wait boxes: small modeless boxes that stay on top, centred on the work
// area, while the program does something the user has to wait for; one kind
// has a button that posts a message to a window.
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>
#include <memory>

#include "framework/display.h"
#include "services/wndaid.h"
#include "wndaid/testing.h"

namespace {

constexpr int kMinimumWidth = 280;
// How long opening a plain box may wait for it to reach the screen.
constexpr int kShowNowMs = 500;

// A box only End... closes: the user's close requests are refused.
class WaitBox : public QFrame {
 public:
  WaitBox(const char* text, const char* buttonText, const char* caption, HWND window, UINT message)
      : QFrame(nullptr, WindowFlags(buttonText != nullptr)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    if (buttonText != nullptr) {
      setWindowTitle(QString::fromUtf8(caption));
      m_button = new QPushButton(QString::fromUtf8(buttonText), this);
      layout->addWidget(m_button, 0, Qt::AlignHCenter);
      QObject::connect(m_button, &QPushButton::clicked, [window, message] { ::PostMessage(window, message, 0, 0); });
    } else {
      // Without a window frame the box draws its own raised edge.
      setFrameStyle(QFrame::Panel | QFrame::Raised);
      setLineWidth(2);
      setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setMinimumWidth(kMinimumWidth);
    SetText(text);
  }

  // Replaces the text, keeps the box centred and draws it at once when it
  // is on screen.
  void SetText(const char* text) {
    m_label->setText(QString::fromUtf8(text));
    Place();
  }

  void End() {
    m_ending = true;
    close();
  }

  QLabel* Label() const { return m_label; }
  QPushButton* Button() const { return m_button; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (m_ending) {
      QFrame::closeEvent(event);
    } else {
      event->ignore();
    }
  }

 private:
  static Qt::WindowFlags WindowFlags(bool withButton) {
    const Qt::WindowFlags onTop = Qt::WindowStaysOnTopHint;
    if (withButton) return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | onTop;
    return Qt::Tool | Qt::FramelessWindowHint | onTop;
  }

  void Place() {
    adjustSize();
    const CRect area = GetWorkArea();
    const int x = area.left + (area.Width() - width()) / 2;
    const int y = area.top + (area.Height() - height()) / 2;
    move(x, y);
    if (isVisible()) repaint();
  }

  QLabel* m_label = nullptr;
  QPushButton* m_button = nullptr;
  bool m_ending = false;
};

using BoxMap = std::map<WAITHANDLE, std::unique_ptr<WaitBox>>;

// Never destroyed: a box still open at exit must not be deleted after the
// Qt application object is gone.
BoxMap& Boxes() {
  static auto* boxes = new BoxMap;
  return *boxes;
}

WAITHANDLE NextHandle() {
  static WAITHANDLE last = 0;
  do {
    ++last;
  } while (last == 0 || Boxes().count(last) != 0);
  return last;
}

// Nothing is shown once the display has gone away.
bool PlatformUp() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && !AfxDisplayLost(); }

WAITHANDLE Open(const char* text, const char* buttonText, const char* caption, HWND window, UINT message) {
  auto box = std::make_unique<WaitBox>(text, buttonText, caption, window, message);
  box->show();
  const WAITHANDLE handle = NextHandle();
  Boxes().emplace(handle, std::move(box));
  return handle;
}

// The open box `handle` if it has (or lacks) a button as asked; else null.
WaitBox* Find(WAITHANDLE handle, bool withButton) {
  auto it = Boxes().find(handle);
  if (it == Boxes().end()) return nullptr;
  WaitBox* box = it->second.get();
  return (box->Button() != nullptr) == withButton ? box : nullptr;
}

KSTATUS End(WAITHANDLE handle, bool withButton) {
  WaitBox* box = Find(handle, withButton);
  if (box == nullptr) return UI_STATUS_BAD_HANDLE;
  box->End();
  Boxes().erase(handle);
  return UI_STATUS_OK;
}

}  // namespace

WAITHANDLE UIBeginWaitMessage(const char* text) {
  if (text == nullptr || !PlatformUp()) return 0;
  const WAITHANDLE handle = Open(text, nullptr, nullptr, 0, 0);
  // The caller is about to block the main thread: the box must be on screen
  // before that. A box not shown in time still appears with the next loop.
  ShowPendingWindowsNow(kShowNowMs);
  return handle;
}

WAITHANDLE UIBeginWaitWithButtonMessage(const char* text, const char* buttonText, const char* caption, HWND window,
                                        UINT message) {
  if (text == nullptr || buttonText == nullptr || caption == nullptr || !PlatformUp()) return 0;
  return Open(text, buttonText, caption, window, message);
}

KSTATUS UIEnableButtonInWaitMessage(WAITHANDLE box, BOOL enable) {
  WaitBox* found = Find(box, true);
  if (found == nullptr) return UI_STATUS_BAD_HANDLE;
  found->Button()->setEnabled(enable != FALSE);
  if (found->isVisible()) found->repaint();
  return UI_STATUS_OK;
}

KSTATUS UISetWaitWithButtonMessage(WAITHANDLE box, const char* text) {
  if (text == nullptr) return UI_STATUS_BAD_ARGUMENT;
  WaitBox* found = Find(box, true);
  if (found == nullptr) return UI_STATUS_BAD_HANDLE;
  found->SetText(text);
  return UI_STATUS_OK;
}

KSTATUS UIEndWaitWithButtonMessage(WAITHANDLE box) { return End(box, true); }

KSTATUS UIEndWaitMessage(WAITHANDLE box) { return End(box, false); }

namespace wndaidtest {

std::vector<WaitBoxInfo> OpenWaitBoxes() {
  std::vector<WaitBoxInfo> result;
  for (const auto& [handle, box] : Boxes()) {
    const QPushButton* button = box->Button();
    const QRect frame = box->frameGeometry();
    result.push_back({handle, box->Label()->text().toStdString(), box->windowTitle().toStdString(),
                      button != nullptr, button != nullptr ? button->text().toStdString() : std::string(),
                      button != nullptr && button->isEnabled(), box->isVisible(),
                      box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                      CRect(frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height())});
  }
  return result;
}

bool PressWaitBoxButton(WAITHANDLE box) {
  WaitBox* found = Find(box, true);
  if (found == nullptr || !found->Button()->isEnabled()) return false;
  found->Button()->click();
  return true;
}

}  // namespace wndaidtest
