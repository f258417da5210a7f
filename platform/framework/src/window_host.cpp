// Turns a window's Qt events into its messages: mouse presses (hit test,
// mouse activation, caption or client button messages), keys (F1, Alt+Space,
// Shift+F10 and the Menu key, Alt+F4), close requests, timers; paints the
// frame and client image; and moves the window for a caption drag when the
// platform cannot.
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "wnd_impl.h"

namespace {

struct KeyName {
  int qtKey;
  UINT virtualKey;
};

// Return and the keypad's Enter share VK_RETURN, so handlers can't tell them apart. A key that is
// neither here nor a digit or letter gets 0 from VirtualKey, and KeyPress then leaves it to Qt.
constexpr KeyName kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},     {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Escape, VK_ESCAPE},  {Qt::Key_Space, VK_SPACE}, {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},   {Qt::Key_Delete, VK_DELETE}, {Qt::Key_F1, VK_F1},
};

UINT VirtualKey(int qtKey) {
  for (const KeyName& key : kKeys) {
    if (key.qtKey == qtKey) return key.virtualKey;
  }
  // Qt numbers these keys by their ASCII codes, as the virtual keys are: Key_A is 0x41 and passes
  // through unchanged, with or without Shift.
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) {
    return static_cast<UINT>(qtKey);
  }
  return 0;
}

// Qt's buttons() is the state after the event, so a left release comes without MK_LBUTTON while a
// left press includes it.
WPARAM KeyFlags(const QMouseEvent* event) {
  WPARAM flags = 0;
  if (event->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event->buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

LPARAM PointParam(const QPoint& point) { return LParamFromPoint({point.x(), point.y()}); }

// Qt gives the point relative to the whole widget, the messages want it relative to the client
// area. With a client origin of (4, 24), a press at (10, 30) becomes (6, 6); a point above or left
// of the client area comes out negative.
LPARAM ClientPointParam(const CWnd::Impl& impl, const QMouseEvent* event) {
  return PointParam(event->position().toPoint() - kfw::ClientOrigin(impl));
}

// Undoes the mouse grab and tracking set by StartMove; both have to go, or the window keeps taking
// the mouse after the move.
void EndDrag(CWnd::Impl& impl, QWidget* widget) {
  impl.dragging = false;
  widget->releaseMouse();
  widget->setMouseTracking(false);
}

}  // namespace

namespace kfw {

// TearDown detaches the host at once but deletes it later, so an event may still come when there
// is no owner. Returning true keeps the event from the widget's own Qt handling.
bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
  if (!m_owner || watched != m_owner->impl()->widget) return false;
  QWidget* widget = m_owner->impl()->widget;
  switch (m_owner->impl()->kind) {
    case WindowKind::Frame:
    case WindowKind::Child:
      return FrameEvent(widget, event);
    case WindowKind::Dialog:
      return DialogEvent(event);
    default:
      return false;
  }
}

bool WindowHost::FrameEvent(QWidget* widget, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      PaintFrame(widget, *m_owner->impl());
      return true;
    case QEvent::MouseButtonPress:
    // Qt delivers the second press of a double click to a widget as this event in place of a
    // press; handled alike, the window hears two button-down messages.
    case QEvent::MouseButtonDblClick:
      MousePress(widget, static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonRelease:
      MouseRelease(widget, static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseMove:
      MouseMove(widget, static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::KeyPress:
      return KeyPress(static_cast<QKeyEvent*>(event));
    case QEvent::Close:
      // The desktop asks; the window decides (WM_CLOSE, default: destroy).
      event->ignore();
      DispatchOrPost(m_owner, WM_CLOSE, 0, 0);
      return true;
    case QEvent::Show:
      // A spontaneous show comes from the window system, not from the program, and needs no new
      // taskbar setting. The event still goes on to Qt afterwards.
      if (!event->spontaneous() && m_owner->impl()->kind == WindowKind::Frame) {
        SetSkipTaskbar(widget, (m_owner->GetExStyle() & WS_EX_TOOLWINDOW) != 0);
      }
      return false;
    default:
      return false;
  }
}

bool WindowHost::DialogEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Close:
      // A close event starts out accepted, and Qt would hide the dialog; ignoring it leaves the
      // outcome to the WM_CLOSE handler.
      event->ignore();
      DispatchOrPost(m_owner, WM_CLOSE, 0, 0);
      return true;
    case QEvent::KeyPress:
      // Other keys stay with Qt, which moves the focus and handles Enter and Escape in a dialog.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) return KeyPress(static_cast<QKeyEvent*>(event));
      return false;
    default:
      return false;
  }
}

void WindowHost::MousePress(QWidget* widget, QMouseEvent* event) {
  CWnd* window = m_owner;
  CWnd::Impl& impl = *window->impl();
  // Reached when a move goes on with no button held: this click, whichever button it is, ends the
  // move and is not passed on.
  if (impl.dragging) {
    EndDrag(impl, widget);
    return;
  }
  const UINT buttonMessage = event->button() == Qt::LeftButton    ? WM_LBUTTONDOWN
                             : event->button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                                  : 0;
  if (buttonMessage == 0) return;
  const QPoint global = event->globalPosition().toPoint();
  impl.pressGlobal = global;
  // Cleared for each press, so that StartMove and MouseRelease don't act on an earlier caption
  // press.
  impl.captionPress = false;
  // Handlers run inside Dispatch and may destroy or delete the window. This is checked after a
  // dispatch before impl or m_owner is used again.
  std::weak_ptr<int> alive = impl.alive;

  const auto hit = static_cast<UINT>(Dispatch(window, WM_NCHITTEST, 0, PointParam(global)));
  if (alive.expired() || !m_owner) return;
  CWnd* top = TopLevelOf(window);
  if (top && top->impl()->widget && !top->impl()->widget->isActiveWindow()) {
    // The low word carries the hit code, the high word the button message: with the usual values 2
    // for HTCAPTION and 0x201 for WM_LBUTTONDOWN, 0x02010002.
    const auto answer = Dispatch(window, WM_MOUSEACTIVATE, top->m_hWnd,
                                 static_cast<LPARAM>((hit & 0xFFFF) | (buttonMessage << 16)));
    if (alive.expired() || !m_owner) return;
    if ((answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) && top->impl()->widget) {
      top->impl()->widget->activateWindow();
    }
    // Both of these answers swallow the press. As captionPress is still false, the release that
    // follows arrives as a plain client button-up.
    if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return;
  }
  if (hit == HTCAPTION && buttonMessage == WM_LBUTTONDOWN) {
    // Set before the dispatch, since a StartMove called while the message is handled reads it to
    // choose its starting point.
    impl.captionPress = true;
    Dispatch(window, WM_NCLBUTTONDOWN, HTCAPTION, PointParam(global));
    return;
  }
  if (hit == HTCAPTION) {
    // A right press on the caption opens the system menu, as on the desktop.
    ShowSystemMenu(top);
    return;
  }
  // A hit other than HTCAPTION ends here, in client coordinates, even when the point lies on
  // another part of the frame.
  Dispatch(window, buttonMessage, KeyFlags(event), ClientPointParam(impl, event));
}

void WindowHost::MouseRelease(QWidget* widget, QMouseEvent* event) {
  CWnd* window = m_owner;
  CWnd::Impl& impl = *window->impl();
  // Ending the move doesn't use up the release: a move begun on the caption still gets its
  // WM_NCLBUTTONUP below.
  if (impl.dragging && event->button() == Qt::LeftButton) EndDrag(impl, widget);
  if (event->button() == Qt::LeftButton && impl.captionPress) {
    // Cleared before the dispatch, because the handler may delete the window and impl with it.
    impl.captionPress = false;
    Dispatch(window, WM_NCLBUTTONUP, HTCAPTION, PointParam(event->globalPosition().toPoint()));
    return;
  }
  const UINT message = event->button() == Qt::LeftButton    ? WM_LBUTTONUP
                       : event->button() == Qt::RightButton ? WM_RBUTTONUP
                                                            : 0;
  if (message != 0) Dispatch(window, message, KeyFlags(event), ClientPointParam(impl, event));
}

void WindowHost::MouseMove(QWidget* widget, QMouseEvent* event) {
  CWnd::Impl& impl = *m_owner->impl();
  if (impl.dragging) {
    // The offset keeps the grabbed spot under the pointer: grabbed at (510, 305) with the window
    // at (500, 300), it is (10, 5), so a pointer at (600, 400) puts the window at (590, 395). No
    // WM_MOUSEMOVE is sent meanwhile.
    widget->move(event->globalPosition().toPoint() - impl.dragOffset);
    return;
  }
  Dispatch(m_owner, WM_MOUSEMOVE, KeyFlags(event), ClientPointParam(impl, event));
}

bool WindowHost::KeyPress(QKeyEvent* event) {
  // Qt also flags keypad keys as a modifier; masking that out lets the exact comparisons below
  // hold for them too.
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  CWnd* top = TopLevelOf(m_owner);
  if (event->key() == Qt::Key_F1 && modifiers == Qt::NoModifier) {
    Dispatch(top, WM_COMMAND, ID_HELP, 0);
    return true;
  }
  if (event->key() == Qt::Key_Space && modifiers == Qt::AltModifier) {
    ShowSystemMenu(top);
    return true;
  }
  // The keyboard's ways to a window's own menu: it hears them as a context
  // menu request with no mouse point.
  if ((event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) ||
      (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)) {
    Dispatch(top, WM_CONTEXTMENU, top->m_hWnd, LParamFromPoint({-1, -1}));
    return true;
  }
  // Where no window manager takes Alt+F4, the window closes as from its
  // system menu's Close.
  if (event->key() == Qt::Key_F4 && modifiers == Qt::AltModifier) {
    Dispatch(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  const UINT virtualKey = VirtualKey(event->key());
  if (virtualKey == 0) return false;
  // Goes to the window itself, unlike the shortcuts above, which go to its top-level window. A
  // known key counts as handled whatever the handler returns.
  Dispatch(m_owner, WM_KEYDOWN, virtualKey, 0);
  return true;
}

void WindowHost::timerEvent(QTimerEvent* event) {
  // A tick during a hold is skipped; the timer ticks again later.
  if (!m_owner || HandlersHeld()) return;
  for (const auto& [id, timer] : m_owner->impl()->timers) {
    if (timer.timerId() == event->timerId()) {
      // The handler may kill this timer and so erase the map entry that id refers to; hence the
      // copy, and the return straight after the dispatch instead of going on with the loop.
      const UINT_PTR timerId = id;
      Dispatch(m_owner, WM_TIMER, timerId, 0);
      return;
    }
  }
}

void StartMove(CWnd* window) {
  CWnd* top = TopLevelOf(window);
  QWidget* widget = top ? top->impl()->widget.data() : nullptr;
  if (!widget || !widget->isVisible()) return;
  // Returns true when the window system has taken over the move; the drag state below is then left
  // untouched.
  if (widget->windowHandle() && widget->windowHandle()->startSystemMove()) return;
  // No window manager to move it (plain X server, offscreen): follow the
  // mouse until the button is released, or until the next click when the
  // move was chosen from the keyboard.
  CWnd::Impl& impl = *top->impl();
  // The pointer may have moved since the caption was pressed, so the press point is used to keep
  // the grabbed spot. A move chosen from a menu starts at the pointer's present place.
  const QPoint start = impl.pressGlobal && impl.captionPress ? *impl.pressGlobal : QCursor::pos();
  impl.dragOffset = start - widget->pos();
  impl.dragging = true;
  // Tracking brings move events while no button is down, as in a move chosen from the keyboard;
  // the grab brings those from outside the widget.
  widget->setMouseTracking(true);
  widget->grabMouse();
}

}  // namespace kfw
