// Inside the framework: what the window core and the desktop services
// (desktop registry, tray, program start, help, end of session) ask of each
// other. Main thread unless said otherwise.
#pragma once

#include <functional>
#include <string>

#include "framework/types.h"

namespace kfw::desktop {

// ---- Provided by the desktop services (desktop_*.cpp, tray.cpp, ...) ----

// Handles of other programs' windows have this bit set; local ones never do.
constexpr HWND kForeignHandleBit = 0x80000000u;
inline bool IsForeignHandle(HWND hwnd) { return (hwnd & kForeignHandleBit) != 0; }

// Makes a titled top-level window of this process known on the desktop (the
// per-user registry), or updates its title; idempotent.
void RegisterWindow(HWND local, const std::string& title);
void UnregisterWindow(HWND local);
// A window of this or another framework program whose title equals `title`,
// letter case ignored: a local handle when it is ours, else a foreign handle.
// Stale registry entries (dead programs) are removed on the way. 0 if none.
HWND FindWindowByTitle(const std::string& title);
// Operations on another program's window; false when it is gone (and a
// post of a message that is not in kMessagesBetweenPrograms, which is refused).
bool PostToForeign(HWND foreign, UINT msg, WPARAM wParam, LPARAM lParam);  // any thread
bool ShowForeign(HWND foreign, int showCmd);
bool ForegroundForeign(HWND foreign);
bool IsForeignAlive(HWND foreign);

// Calls onEndSession on the main thread when the program gets SIGTERM or
// SIGHUP or the session manager asks it to end. Called once by FrameworkMain.
void InstallEndSessionHandler(std::function<void()> onEndSession);

// Calls onDisplayLost on the main thread, once, when the connection to the
// display breaks (Qt would end the process right after). The callback must
// not return into Qt: it ends the process itself. Nothing may be shown or
// waited for on the display from then on (DisplayLost).
void InstallDisplayLossHandler(std::function<void()> onDisplayLost);
bool DisplayLost();

// Drops every desktop-side hook and record (fwtest::Reset).
void ResetForTests();

// ---- Provided by the window core (wnd.cpp, ...) ----

// Deliveries from other programs, made on the main thread: a posted message
// for a local window, or a request to show it / bring it to the foreground.
void DeliverPostedMessage(HWND local, UINT msg, WPARAM wParam, LPARAM lParam);
void DeliverShowRequest(HWND local, int showCmd);
void DeliverForegroundRequest(HWND local);

}  // namespace kfw::desktop
