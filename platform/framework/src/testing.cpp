// The window core's test hooks: message box and menu responders and logs,
// window images, input as the desktop delivers it, screen and colour
// overrides, what assistive technology reads, running the loop for a while.
#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "desktop.h"
#include "framework/gdi.h"
#include "platform.h"
#include "wnd_impl.h"

namespace {

// Drives windows the way a desktop would and reads back what they show. Functions that take a
// handle resolve it through LocalWindow and return a failure or empty value when nothing is behind
// it. Input goes out through sendEvent, so its handlers have run by the time the call returns. The
// held buttons and the press target carry over from one SendMouse call to the next, while
// responders, logs and overrides live in kfw::Hooks(); Reset clears both.
Qt::MouseButtons g_heldButtons;
// While a button is held, the widget that got the press gets the rest, as
// with the desktop's implicit grab.
QPointer<QWidget> g_pressTarget;

QWidget* WidgetOf(HWND hwnd) {
  CWnd* window = kfw::LocalWindow(hwnd);
  return window ? window->impl()->widget.data() : nullptr;
}

struct MouseAction {
  UINT message;
  QEvent::Type type;
  Qt::MouseButton button;
};

// A message without a row, such as WM_LBUTTONDBLCLK, makes SendMouse return false.
constexpr MouseAction kMouseActions[] = {
    {WM_LBUTTONDOWN, QEvent::MouseButtonPress, Qt::LeftButton},
    {WM_LBUTTONUP, QEvent::MouseButtonRelease, Qt::LeftButton},
    {WM_RBUTTONDOWN, QEvent::MouseButtonPress, Qt::RightButton},
    {WM_RBUTTONUP, QEvent::MouseButtonRelease, Qt::RightButton},
    {WM_MOUSEMOVE, QEvent::MouseMove, Qt::NoButton},
};

struct KeyCode {
  UINT virtualKey;
  int qtKey;
  const char* text;
};

constexpr KeyCode kKeyCodes[] = {
    {VK_BACK, Qt::Key_Backspace, "\b"}, {VK_TAB, Qt::Key_Tab, "\t"},     {VK_RETURN, Qt::Key_Return, "\r"},
    {VK_ESCAPE, Qt::Key_Escape, "\x1b"}, {VK_SPACE, Qt::Key_Space, " "}, {VK_LEFT, Qt::Key_Left, ""},
    {VK_UP, Qt::Key_Up, ""},             {VK_RIGHT, Qt::Key_Right, ""},  {VK_DOWN, Qt::Key_Down, ""},
    {VK_DELETE, Qt::Key_Delete, ""},     {VK_F1, Qt::Key_F1, ""},       {VK_F4, Qt::Key_F4, ""},
    {VK_F10, Qt::Key_F10, ""},           {VK_APPS, Qt::Key_Menu, ""},
};

Qt::KeyboardModifiers ModifiersOf(UINT modifiers) {
  Qt::KeyboardModifiers qt;
  if (modifiers & fwtest::kShift) qt |= Qt::ShiftModifier;
  if (modifiers & fwtest::kControl) qt |= Qt::ControlModifier;
  if (modifiers & fwtest::kAlt) qt |= Qt::AltModifier;
  return qt;
}

// Gives the Qt key and the text it types, or nothing for a key that is not covered.
std::optional<std::pair<int, QString>> QtKeyOf(UINT virtualKey) {
  for (const KeyCode& code : kKeyCodes) {
    if (code.virtualKey == virtualKey) return std::make_pair(code.qtKey, QString::fromLatin1(code.text));
  }
  // Qt numbers digits and capital letters by their character codes, so 'A' (0x41) serves as both
  // key and text. The text stays a capital whatever the modifiers.
  if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z')) {
    return std::make_pair(static_cast<int>(virtualKey), QString(QChar(virtualKey)));
  }
  return std::nullopt;
}

}  // namespace

namespace fwtest {

void EnsurePlatform() { kfw::EnsurePlatform(); }

// MessageBox copies the responder before asking it, so a replacement set while a box is up serves
// later boxes only.
void SetMessageBoxResponder(MessageBoxResponder responder) { kfw::Hooks().messageBoxResponder = std::move(responder); }

// A copy, oldest first, of at most kHookLogLimit entries. A box is logged before it is answered,
// so one still waiting is already listed.
std::vector<MessageBoxInfo> MessageBoxLog() {
  const auto& log = kfw::Hooks().messageBoxLog;
  return {log.begin(), log.end()};
}

void ClearMessageBoxLog() { kfw::Hooks().messageBoxLog.clear(); }

void SetMenuResponder(MenuResponder responder) { kfw::Hooks().menuResponder = std::move(responder); }

std::vector<ShownMenu> MenuLog() {
  const auto& log = kfw::Hooks().menuLog;
  return {log.begin(), log.end()};
}

void ClearMenuLog() { kfw::Hooks().menuLog.clear(); }

COLORREF WindowPixel(HWND hwnd, int x, int y) {
  CWnd* window = kfw::LocalWindow(hwnd);
  if (!window || !window->impl()->client.valid(x, y)) return CLR_INVALID;
  return kfw::FromQColor(window->impl()->client.pixelColor(x, y));
}

bool SaveWindowImage(HWND hwnd, const std::string& pngPath) {
  QWidget* widget = WidgetOf(hwnd);
  if (!widget) return false;
  // grab() renders the widget with its children, so the window need not be on screen.
  return widget->grab().save(QString::fromStdString(pngPath), "PNG");
}

AccessibleView ReadAccessible(HWND hwnd) {
  QWidget* widget = WidgetOf(hwnd);
  QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  if (!accessible) return {};
  AccessibleView view{accessible->role() == QAccessible::Window, accessible->text(QAccessible::Name).toStdString(),
                      accessible->text(QAccessible::Description).toStdString(),
                      {}};
  for (int i = 0; i < accessible->childCount(); ++i) {
    QAccessibleInterface* child = accessible->child(i);
    if (!child) continue;
    QAccessibleActionInterface* actions = child->actionInterface();
    // A child counts as pressable only if it offers actions and the press action is among them.
    const bool pressable = actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction());
    view.children.push_back({child->text(QAccessible::Name).toStdString(), pressable});
  }
  return view;
}

// The point is relative to the window, even when a child or the press target receives the event.
bool SendMouse(HWND hwnd, UINT mouseMessage, CPoint windowPoint) {
  QWidget* top = WidgetOf(hwnd);
  if (!top) return false;
  const MouseAction* action = nullptr;
  for (const MouseAction& candidate : kMouseActions) {
    if (candidate.message == mouseMessage) action = &candidate;
  }
  if (!action) return false;
  const QPoint point(windowPoint.x, windowPoint.y);
  QWidget* target = top->childAt(point);
  // Where no child lies under the point, or the window itself has grabbed the mouse, the window
  // gets the event.
  if (!target || QWidget::mouseGrabber() == top) target = top;
  // If the press target was deleted meanwhile, its pointer is null and the widget found above is
  // used.
  if (g_heldButtons != Qt::NoButton && g_pressTarget) target = g_pressTarget;
  if (action->type == QEvent::MouseButtonPress) {
    // Only the first button down picks the target; a second one pressed meanwhile goes to the same
    // widget.
    if (g_heldButtons == Qt::NoButton) g_pressTarget = target;
    g_heldButtons |= action->button;
  }
  // Done before the event is built, because Qt's buttons() leaves out the button being released: a
  // left press carries Left as held, its release carries none.
  if (action->type == QEvent::MouseButtonRelease) g_heldButtons &= ~Qt::MouseButtons(action->button);
  const QPoint global = top->mapToGlobal(point);
  QMouseEvent event(action->type, target->mapFromGlobal(global), global, action->button, g_heldButtons,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
  // Cleared after delivery, so that the last release still reaches the press target.
  if (g_heldButtons == Qt::NoButton) g_pressTarget = nullptr;
  return true;
}

bool SendKey(HWND hwnd, UINT virtualKey, UINT modifiers) {
  QWidget* top = WidgetOf(hwnd);
  const auto key = QtKeyOf(virtualKey);
  if (!top || !key) return false;
  QWidget* focus = QApplication::focusWidget();
  // The focused widget gets the key only if it is this window or inside it; otherwise the window
  // does.
  QPointer<QWidget> target = (focus && (focus == top || top->isAncestorOf(focus))) ? focus : top;
  QKeyEvent press(QEvent::KeyPress, key->first, ModifiersOf(modifiers), key->second);
  QApplication::sendEvent(target, &press);
  // The press may destroy its target, as when a key closes the window; the release is then dropped
  // and the key still counts as sent.
  if (!target) return true;
  QKeyEvent release(QEvent::KeyRelease, key->first, ModifiersOf(modifiers), key->second);
  QApplication::sendEvent(target, &release);
  return true;
}

// True means that the close was requested; the window may still refuse it.
bool RequestClose(HWND hwnd) {
  QWidget* widget = WidgetOf(hwnd);
  if (!widget || !widget->isWindow()) return false;
  widget->close();
  return true;
}

PlatformWindowState PlatformState(HWND hwnd) {
  QWidget* widget = WidgetOf(hwnd);
  if (!widget) return {};
  // The window type is a value of several bits, so it is compared whole under its mask; Qt::Tool
  // shares bits with Qt::Popup and Qt::Dialog.
  const Qt::WindowFlags flags = widget->windowFlags();
  return {true,
          widget->isVisible(),
          (flags & Qt::WindowType_Mask) == Qt::Tool,
          (flags & Qt::WindowStaysOnTopHint) != 0,
          (flags & Qt::FramelessWindowHint) != 0,
          widget->isActiveWindow(),
          widget->isMinimized()};
}

CSize TextExtent(HWND hwnd, const char* text) {
  QWidget* widget = WidgetOf(hwnd);
  if (!widget) return {0, 0};
  const QSize size = widget->fontMetrics().size(Qt::TextSingleLine, QString::fromUtf8(text ? text : ""));
  return {size.width(), size.height()};
}

void SetScreenOverride(std::optional<CSize> screen, std::optional<CRect> workArea) {
  kfw::Hooks().screen = screen;
  kfw::Hooks().workArea = workArea;
}

// An empty colour removes the override; doing so for an index that has none is harmless.
void SetSysColorOverride(int index, std::optional<COLORREF> colour) {
  if (colour) {
    kfw::Hooks().sysColours[index] = *colour;
  } else {
    kfw::Hooks().sysColours.erase(index);
  }
}

void SetCursorOverride(std::optional<CPoint> point) { kfw::Hooks().cursor = point; }

// The condition is called repeatedly, including once more after it has held, so it must bear being
// asked again.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  kfw::EnsurePlatform();
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  // The loop is the timer's receiver, so a timeout still pending when this function returns does
  // nothing.
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  // Asked afresh, so a condition that came true just as the time ran out still counts.
  return done();
}

void Pump(int ms) {
  kfw::EnsurePlatform();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A held button is merely forgotten: no release event reaches the widget that got the press.
void Reset() {
  kfw::Hooks() = kfw::TestHooks{};
  g_heldButtons = Qt::NoButton;
  g_pressTarget = nullptr;
  kfw::desktop::ResetForTests();
}

}  // namespace fwtest
