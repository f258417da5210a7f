// Inside the framework: what a window object holds on the Qt side, the table
// of window handles, and the helpers the window files share (dispatch,
// creation, frame geometry, painting, moving). Main thread unless said
// otherwise.
#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/wnd.h"

class QEventLoop;

namespace kfw {

// What kind of platform window a window object has; it decides which Qt
// events are turned into messages and how the window paints.
enum class WindowKind {
  Frame,    // top-level, frameless, shows its client image inside the framework's frame
  Child,    // child window showing its client image
  Dialog,   // QDialog laid out from a template
  Control,  // a dialog's label or push button
  Button,   // owner-drawn bitmap button
};

struct CurrentMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Receives the Qt events of one window's widget (as an event filter) and its
// timers, and turns them into messages for the window object.
class WindowHost : public QObject {
 public:
  explicit WindowHost(CWnd* owner) : m_owner(owner) {}
  // The window is being destroyed: no further messages go to it.
  void Detach() { m_owner = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  bool FrameEvent(QWidget* widget, QEvent* event);
  bool DialogEvent(QEvent* event);
  void MousePress(QWidget* widget, QMouseEvent* event);
  void MouseRelease(QWidget* widget, QMouseEvent* event);
  void MouseMove(QWidget* widget, QMouseEvent* event);
  bool KeyPress(QKeyEvent* event);

  CWnd* m_owner;
};

}  // namespace kfw

struct CWnd::Impl {
  Impl();
  ~Impl();

  kfw::WindowKind kind = kfw::WindowKind::Frame;
  QPointer<QWidget> widget;
  kfw::WindowHost* host = nullptr;  // deleted later by Qt once detached
  DWORD style = 0;
  DWORD exStyle = 0;
  CWnd* parent = nullptr;
  UINT id = 0;
  std::string title;
  // The client-area pixels as drawn; the widget shows them.
  QImage client;
  std::map<UINT_PTR, QBasicTimer> timers;
  // Messages being handled, innermost last (Default() works on the last).
  std::vector<kfw::CurrentMessage> messages;
  std::unique_ptr<CMenu> systemMenu;

  // Paint requests: a paint runs when the window is visible.
  bool paintPending = false;
  bool erasePending = false;
  bool paintQueued = false;

  // Expires with the object: code that dispatched into the window checks it
  // before touching the object again (a handler may delete it).
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  // A left press answered as caption, and a move that the framework carries
  // out itself when the platform cannot.
  bool captionPress = false;
  bool dragging = false;
  QPoint dragOffset;
  std::optional<QPoint> pressGlobal;

  bool destroying = false;
  // The frame thickness the widget was last laid out with.
  int appliedFrame = 0;

  // Dialogs: their controls, and the loop of DoModal.
  std::vector<std::unique_ptr<CWnd>> controls;
  // A dialog's control: the place its template gives it, in pixels.
  QRect templateRect;
  bool modal = false;
  QEventLoop* modalLoop = nullptr;
  std::optional<int> modalResult;
  // Message boxes open for this window: they close when it goes.
  std::vector<QPointer<QDialog>> openBoxes;

  // Bitmap buttons: their faces.
  QImage buttonUp;
  QImage buttonDown;
};

namespace kfw {

// ---- Window handles (wnd.cpp) ----
HWND AllocateHandle(CWnd* window);
void ReleaseHandle(HWND hwnd);
CWnd* LocalWindow(HWND hwnd);          // main thread; null if none
bool IsLiveLocalHandle(HWND hwnd);     // any thread
std::vector<HWND> LiveHandles();       // main thread, in creation order

// Runs a message through the window's WindowProc, keeping it as the message
// being handled for Default(). The window may be gone when this returns.
LRESULT Dispatch(CWnd* window, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Creation (wnd.cpp) ----
struct CreateArgs {
  WindowKind kind;
  DWORD exStyle;
  const char* title;
  DWORD style;
  CRect rect;  // top-level: screen, frame included; child: parent's client coordinates
  CWnd* parent;
  UINT id;
};
// Adopts `widget` (owned from now on by the window) and makes the window:
// handle, geometry, styles, WM_CREATE, desktop registration, first show.
BOOL CreatePlatformWindow(CWnd* window, QWidget* widget, const CreateArgs& args);
// Destroys the platform window without notifying the object (its destructor).
void DropPlatformWindow(CWnd* window);
// Destroys every window still there (end of FrameworkMain).
void DestroyAllWindows();

// ---- Geometry and styles (wnd_style.cpp) ----
bool IsTopLevel(const CWnd::Impl& impl);
int FrameThickness(const CWnd::Impl& impl);
QPoint ClientOrigin(const CWnd::Impl& impl);  // client top-left in widget coordinates
QSize ClientSize(const CWnd::Impl& impl);
// Makes the Qt window match the style words (window flags, frame, image size).
void ApplyStyles(CWnd* window);
void FitClientImage(CWnd::Impl& impl);
// Adds or removes the "no taskbar entry" state of a top-level window where
// the platform has one (X11); nothing elsewhere. From the first call on, a
// frame window gets the state of its style again whenever it is mapped.
void SetSkipTaskbar(QWidget* widget, bool skip);
// The top-level window a window belongs to (itself when top-level).
CWnd* TopLevelOf(CWnd* window);

// ---- Painting (wnd_paint.cpp) ----
void RequestPaint(CWnd* window);
void RunPendingPaint(CWnd* window);
// Fills the client image with the window colour.
void EraseClient(CWnd::Impl& impl);
void PaintFrame(QWidget* widget, const CWnd::Impl& impl);

// ---- Dialogs (dialog.cpp) ----
// Widens a dialog's static text from its template place to the right, as far
// as the dialog and the next control on its line allow, until its text fits
// on its one line; never narrower than the template place. The face standing
// in for a template's font keeps the font's average character width but may
// set a given text wider than the template's own font did.
void FitStaticText(CWnd::Impl& impl);

// ---- Accessibility (accessibility.cpp) ----
// Assistive technology sees the widget of a top-level frame window as a
// window (not as a filler). Before the widget is first shown.
void PresentAsWindow(QWidget* widget);

// ---- Moving (window_host.cpp) ----
void StartMove(CWnd* window);

// ---- Menus (menu.cpp) ----
// Shows the window's system menu at its top-left corner; the choice arrives
// as WM_SYSCOMMAND.
void ShowSystemMenu(CWnd* window);

// ---- Drawing helpers (gdi.cpp) ----
QColor ToQColor(COLORREF colour);
COLORREF FromQColor(const QColor& colour);

// ---- The application (app.cpp) ----
const char* AppName();
// Ends the application's message loop if it runs (the main window is gone).
void EndMessageLoop();

// ---- Posted messages (wnd_post.cpp) ----
bool PostLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // any thread
void QueuePaintRequest(HWND hwnd);

// ---- Holding the program's handlers (wnd_post.cpp) ----
// While a hold is open, Qt events may be processed without running the
// program's handlers other than painting: window timers skip their ticks,
// posted messages stay queued (the last ReleaseHandlers hands them over, in
// order), and the desktop's close and activation reports are posted instead
// of sent. Holds nest; every HoldHandlers needs one ReleaseHandlers.
void HoldHandlers();
void ReleaseHandlers();
bool HandlersHeld();
// Sends the message now, or posts it while a hold is open.
void DispatchOrPost(CWnd* window, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace kfw
