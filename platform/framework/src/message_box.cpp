// Modal message boxes: a QMessageBox, or the test responder asked inside a
// nested loop; either way timers and posted messages go on meanwhile.
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform.h"
#include "wnd_impl.h"

namespace {

constexpr int kResponderPollMs = 10;

int ClosedAnswer(UINT type) {
  switch (type & 0x0F) {
    case MB_OKCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

int AskResponder(const fwtest::MessageBoxResponder& responder, const fwtest::MessageBoxInfo& info) {
  std::optional<int> answer = responder(info);
  if (!answer) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kResponderPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      answer = responder(info);
      if (answer) loop.quit();
    });
    poll.start();
    loop.exec();
  }
  // The application may end while the box is up: then it counts as closed.
  return answer.value_or(ClosedAnswer(info.type));
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButtons ButtonsOf(UINT type) {
  switch (type & 0x0F) {
    case MB_OKCANCEL:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNO:
      return QMessageBox::Yes | QMessageBox::No;
    default:
      return QMessageBox::Ok;
  }
}

int AnswerOf(int button, UINT type) {
  switch (button) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return ClosedAnswer(type);
  }
}

// The box belongs to the window's top-level window: when that goes while the
// box is up (the end of the session runs inside the box's loop), the box
// closes with it and counts as closed. It lives on the heap, so that neither
// the owner's deletion nor the return from exec() can delete it twice.
int ShowOnScreen(const fwtest::MessageBoxInfo& info, CWnd* top) {
  QWidget* owner = top ? top->impl()->widget.data() : nullptr;
  QPointer<QMessageBox> box = new QMessageBox(IconOf(info.type), QString::fromUtf8(info.caption.c_str()),
                                              QString::fromUtf8(info.text.c_str()), ButtonsOf(info.type),
                                              owner && owner->isVisible() ? owner : nullptr);
  box->setTextFormat(Qt::PlainText);
  std::weak_ptr<int> topAlive;
  if (top) {
    topAlive = top->impl()->alive;
    top->impl()->openBoxes.emplace_back(box.data());
  }
  const int button = box->exec();
  if (!box) return ClosedAnswer(info.type);
  const int answer = AnswerOf(button, info.type);
  if (!topAlive.expired()) std::erase(top->impl()->openBoxes, QPointer<QDialog>(box.data()));
  delete box.data();
  return answer;
}

}  // namespace

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  kfw::EnsurePlatform();
  const fwtest::MessageBoxInfo info{m_hWnd, text ? text : "", caption ? caption : kfw::AppName(), type};
  kfw::TestHooks& hooks = kfw::Hooks();
  kfw::AppendBounded(hooks.messageBoxLog, info);
  if (hooks.messageBoxResponder) {
    const fwtest::MessageBoxResponder responder = hooks.messageBoxResponder;
    return AskResponder(responder, info);
  }
  return ShowOnScreen(info, kfw::TopLevelOf(this));
}
