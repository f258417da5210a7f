// Test hooks of the framework. All are off until a test sets them; a program
// that never calls these behaves as on a real desktop. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/types.h"

namespace fwtest {

// Brings up the platform (a QApplication, made here when the program has
// none and kept to the end of the process), so that tests create windows
// without FrameworkMain. Window creation, fonts, message boxes and the
// functions here call it themselves; a test calls it when it wants Qt up
// before any of those. Run tests with QT_QPA_PLATFORM=offscreen.
// The logs below keep the last 1000 entries.
void EnsurePlatform();

// Message boxes: every box shown is logged. With a responder set, the box is
// not put on screen: its nested loop runs (timers and posted messages go on)
// and the responder is asked again about every 10 ms until it answers.
struct MessageBoxInfo {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};
using MessageBoxResponder = std::function<std::optional<int>(const MessageBoxInfo&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);  // empty: real boxes
std::vector<MessageBoxInfo> MessageBoxLog();
void ClearMessageBoxLog();

// Menus: each menu shown is recorded as shown (after the enabling handlers
// ran). With a responder set the menu is not put on screen and the responder
// picks an item (its command id) or dismisses it (nullopt).
struct ShownMenuItem {
  UINT id;  // 0 for a separator
  std::string text;
  bool enabled;
  bool checked;
  bool separator;
};
struct ShownMenu {
  HWND owner;
  int x, y;
  UINT flags;
  std::vector<ShownMenuItem> items;
};
using MenuResponder = std::function<std::optional<UINT>(const ShownMenu&)>;
void SetMenuResponder(MenuResponder responder);
std::vector<ShownMenu> MenuLog();
void ClearMenuLog();

// The tray record: the icons present now, and the number of add, modify and
// delete requests made (to tell whether a tray host was woken).
struct TrayIconRecord {
  HWND owner;
  UINT id;
  UINT callbackMessage;
  UINT iconResource;  // 0: no picture
  std::string tip;
};
std::vector<TrayIconRecord> TrayIcons();
int TrayRequestCount();
// Reports a mouse action on an icon as the desktop would (posts the callback).
bool ClickTrayIcon(HWND owner, UINT id, UINT mouseMessage);

// Window images: client-area pixels as drawn (client coordinates;
// CLR_INVALID outside), and a PNG of the whole window as shown (frame and
// child windows included).
COLORREF WindowPixel(HWND hwnd, int x, int y);
bool SaveWindowImage(HWND hwnd, const std::string& pngPath);

// Input as the desktop delivers it, through the same path as real input.
// A mouse action (WM_LBUTTONDOWN/UP, WM_RBUTTONDOWN/UP, WM_MOUSEMOVE) at a
// point relative to the window's top-left corner, frame included; it goes to
// the child window under the point when there is one (a bitmap button).
// False when the window is not one of this program's.
bool SendMouse(HWND hwnd, UINT mouseMessage, CPoint windowPoint);
// A key press and release (VK_...) to the window's focused control or the
// window itself; modifiers are kShift | kControl | kAlt.
constexpr UINT kShift = 1;
constexpr UINT kControl = 2;
constexpr UINT kAlt = 4;
bool SendKey(HWND hwnd, UINT virtualKey, UINT modifiers = 0);
// The desktop's close request for a top-level window (its close box).
bool RequestClose(HWND hwnd);

// What assistive technology reads of a window through the platform's
// accessibility interface: whether it is presented as a window, its name and
// description, and its accessible children in order, each with its name and
// whether it can be pressed. Empty for a window that is not one of this
// program's.
struct AccessibleChild {
  std::string name;
  bool pressable;
  bool operator==(const AccessibleChild&) const = default;
};
struct AccessibleView {
  bool window;
  std::string name;
  std::string description;
  std::vector<AccessibleChild> children;
};
AccessibleView ReadAccessible(HWND hwnd);

// How the platform window stands, for checks that the styles took effect.
struct PlatformWindowState {
  bool exists;
  bool visible;
  bool toolWindow;   // no taskbar entry
  bool staysOnTop;   // topmost band
  bool frameless;
  bool active;
  bool minimized;
};
PlatformWindowState PlatformState(HWND hwnd);
// The size `text` takes on one line in the font the window shows its text
// in; 0 x 0 when the window is not one of this program's.
CSize TextExtent(HWND hwnd, const char* text);

// Desktop services made observable.
struct ProgramStart {
  std::string commandLine;
  int showCmd;
};
// With a starter set, StartProgram asks it instead of starting anything.
void SetProgramStarter(std::function<UINT(const ProgramStart&)> starter);
struct HelpRequest {
  HWND owner;
  std::string file;
  UINT command;
  DWORD data;
};
// With a recorder set, ShowHelp records instead of opening a viewer.
void SetHelpRecorder(std::function<BOOL(const HelpRequest&)> recorder);

// Screen and colours as a test wants them (placement and painting tests).
void SetScreenOverride(std::optional<CSize> screen, std::optional<CRect> workArea);
void SetSysColorOverride(int index, std::optional<COLORREF> colour);
// The mouse position that GetCursorPos reports (screen pixels).
void SetCursorOverride(std::optional<CPoint> point);

// Runs the message loop until done() is true or timeoutMs passed; true when done.
bool RunUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the message loop for about this long.
void Pump(int ms);

// Drops every hook and record (between tests), the desktop services' too.
// Windows are left as they are.
void Reset();

}  // namespace fwtest
