// Posted messages and paint requests (queued Qt events to the main thread),
// holding the program's handlers back while windows are put on screen, the
// cross-window operations by handle, and the deliveries that the desktop
// services make for other programs.
#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <deque>
#include <mutex>

#include "desktop.h"
#include "platform.h"
#include "wnd_impl.h"

namespace {

QEvent::Type PostedType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type PaintType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

struct PostedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Posted messages wait in this queue; each post also posts one plain Qt event
// that hands the oldest message over on the main thread. The message itself
// crosses threads under this mutex rather than inside the Qt event, so that
// thread checkers see the hand-over.
struct PostQueue {
  std::mutex mutex;
  std::deque<PostedMessage> messages;
};

PostQueue& Queue() {
  static PostQueue queue;
  return queue;
}

// The Qt event object itself also crosses threads, under Qt's own locks,
// which thread checkers do not see: each post counts here after making the
// event, and the receiver reads the count before it reads the event.
std::atomic<unsigned> g_eventsMade{0};

void PostMadeEvent(QObject* receiver, QEvent* event) {
  g_eventsMade.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(receiver, event);
}

// Main thread: the holds now open, and the hand-over events that arrived
// during them (their messages are still queued; each gets a new event when
// the last hold ends).
int g_holds = 0;
int g_deferredDeliveries = 0;

void DeliverOldest() {
  PostedMessage message{};
  {
    PostQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    if (queue.messages.empty()) return;
    if (g_holds > 0) {
      ++g_deferredDeliveries;
      return;
    }
    message = queue.messages.front();
    queue.messages.pop_front();
  }
  // A window destroyed since the post simply does not get the message.
  if (CWnd* window = kfw::LocalWindow(message.hwnd)) kfw::Dispatch(window, message.msg, message.wParam, message.lParam);
}

class PaintRequestEvent : public QEvent {
 public:
  explicit PaintRequestEvent(HWND hwnd) : QEvent(PaintType()), m_hwnd(hwnd) {}
  void Deliver() const {
    CWnd* window = kfw::LocalWindow(m_hwnd);
    if (!window) return;
    window->impl()->paintQueued = false;
    kfw::RunPendingPaint(window);
  }

 private:
  HWND m_hwnd;
};

class MessageReceiver : public QObject {
 protected:
  bool event(QEvent* event) override {
    g_eventsMade.load(std::memory_order_acquire);
    if (event->type() == PostedType()) {
      DeliverOldest();
      return true;
    }
    if (event->type() == PaintType()) {
      static_cast<PaintRequestEvent*>(event)->Deliver();
      return true;
    }
    return QObject::event(event);
  }
};

}  // namespace

namespace kfw {

QObject* MakeReceiver() { return new MessageReceiver; }

bool PostLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  QObject* receiver = Receiver();
  if (!receiver || !IsLiveLocalHandle(hwnd)) return false;
  {
    PostQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    queue.messages.push_back({hwnd, msg, wParam, lParam});
  }
  PostMadeEvent(receiver, new QEvent(PostedType()));
  return true;
}

void QueuePaintRequest(HWND hwnd) {
  if (QObject* receiver = Receiver()) PostMadeEvent(receiver, new PaintRequestEvent(hwnd));
}

void HoldHandlers() { ++g_holds; }

void ReleaseHandlers() {
  if (--g_holds > 0) return;
  // Each message still waits in the queue, oldest first: one new hand-over
  // event per one used up keeps their number and order.
  QObject* receiver = Receiver();
  for (; g_deferredDeliveries > 0; --g_deferredDeliveries) {
    if (receiver) PostMadeEvent(receiver, new QEvent(PostedType()));
  }
}

bool HandlersHeld() { return g_holds > 0; }

void DispatchOrPost(CWnd* window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (HandlersHeld()) {
    PostLocal(window->m_hWnd, msg, wParam, lParam);
  } else {
    Dispatch(window, msg, wParam, lParam);
  }
}

}  // namespace kfw

BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, msg, wParam, lParam); }

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0) return FALSE;
  if (kfw::desktop::IsForeignHandle(hwnd)) return kfw::desktop::PostToForeign(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
  return kfw::PostLocal(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int showCmd) {
  if (kfw::desktop::IsForeignHandle(hwnd)) return kfw::desktop::ShowForeign(hwnd, showCmd) ? TRUE : FALSE;
  CWnd* window = kfw::LocalWindow(hwnd);
  return window ? window->ShowWindow(showCmd) : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (kfw::desktop::IsForeignHandle(hwnd)) return kfw::desktop::ForegroundForeign(hwnd) ? TRUE : FALSE;
  CWnd* window = kfw::LocalWindow(hwnd);
  return window ? window->SetForegroundWindow() : FALSE;
}

BOOL IsWindow(HWND hwnd) {
  if (kfw::desktop::IsForeignHandle(hwnd)) return kfw::desktop::IsForeignAlive(hwnd) ? TRUE : FALSE;
  return kfw::LocalWindow(hwnd) ? TRUE : FALSE;
}

HWND FindWindow(const char* /*className*/, const char* title) {
  if (!title || !*title) return 0;
  return kfw::desktop::FindWindowByTitle(title);
}

namespace kfw::desktop {

void DeliverPostedMessage(HWND local, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Queued behind what this program posted itself, as a posted message is.
  PostLocal(local, msg, wParam, lParam);
}

void DeliverShowRequest(HWND local, int showCmd) {
  if (CWnd* window = LocalWindow(local)) window->ShowWindow(showCmd);
}

void DeliverForegroundRequest(HWND local) {
  if (CWnd* window = LocalWindow(local)) window->SetForegroundWindow();
}

}  // namespace kfw::desktop
