// User-interface utility library: wait boxes, finding a running program's
// window, the help file, centring a window.
//
// Threads: main thread only (the thread that runs the framework's message
// loop); the framework's platform must be up (FrameworkMain running, or a
// framework window created) before a wait box is opened. Statuses: 0 when
// done, otherwise one of the UI_STATUS_ values below (nonzero low 16 bits).
#pragma once

#include <cstdint>

#include "services/framework.h"
#include "services/status.h"

constexpr KSTATUS UI_STATUS_OK = 0;
constexpr KSTATUS UI_STATUS_BAD_HANDLE = 1;    // no such box or window of this process, or the wrong kind
constexpr KSTATUS UI_STATUS_BAD_ARGUMENT = 2;  // a null pointer
constexpr KSTATUS UI_STATUS_TOO_LONG = 3;      // the result does not fit the caller's buffer
constexpr KSTATUS UI_STATUS_NOT_FOUND = 4;     // the file is not there

// ---- Wait boxes ----
// A wait box is a small modeless box that stays on top, centred on the
// screen's work area, until it is ended; the user cannot close it. Its
// handle is a nonzero number never handed out twice in a run. The library
// owns the box; End... frees it. A plain box is on screen when
// UIBeginWaitMessage returns (it waits up to about half a second for that,
// running none of the program's handlers but painting); a box with a button
// appears on screen when the message loop next runs. Text and button changes
// to a box already on screen are drawn at once.
using WAITHANDLE = std::uint32_t;  // 0: no box

// A plain wait box showing `text` ("\n" breaks lines; no caption, no
// button). Its handle, 0 when `text` is null or the platform is not up.
WAITHANDLE UIBeginWaitMessage(const char* text);
// A captioned wait box showing `text` and one button labelled `buttonText`.
// Each press of the (enabled) button posts `message` with wParam 0 and
// lParam 0 to `window` (framework PostMessage; any window of the desktop).
// Its handle, 0 when a text is null or the platform is not up.
WAITHANDLE UIBeginWaitWithButtonMessage(const char* text, const char* buttonText, const char* caption, HWND window,
                                        UINT message);
// Enables (nonzero) or disables (0) the button of a box with a button.
KSTATUS UIEnableButtonInWaitMessage(WAITHANDLE box, BOOL enable);
// Replaces the text of a box with a button (the box keeps its centre).
KSTATUS UISetWaitWithButtonMessage(WAITHANDLE box, const char* text);
// Close and free a box with a button / a plain box. A handle of the other
// kind, or of a box already ended, gives UI_STATUS_BAD_HANDLE and changes
// nothing.
KSTATUS UIEndWaitWithButtonMessage(WAITHANDLE box);
KSTATUS UIEndWaitMessage(WAITHANDLE box);

// ---- Finding a running program's window ----
// The record of a window search: the caller fills the title (NUL-ended, or
// all 256 bytes used) and sets hWnd to 0; a found window is stored in hWnd.
struct WindowSearch {
  char szTitle[256];
  HWND hWnd;
};
// Looks for a top-level window of any framework program on this desktop
// whose title equals szTitle, letter case ignored (framework FindWindow).
// Nonzero when a window was found; hWnd is then its handle, else 0. An
// empty title or a null record finds nothing.
BOOL UIFindWindowApplication(WindowSearch* search);

// ---- Help file ----
constexpr int UI_HELP_PATH_SIZE = 260;
// Fills `buffer` (UI_HELP_PATH_SIZE bytes, always NUL-ended) with the path
// of the installed help file: $KESTRAVON_HELP_FILE when set and not empty,
// else <program directory>/../share/kestravon/help/kestravon-server.html.
// UI_STATUS_TOO_LONG (buffer "") when the path does not fit;
// UI_STATUS_NOT_FOUND (buffer holds the path) when no file is there.
KSTATUS UIGetHelpFile(char* buffer);

// ---- Centring ----
// Centres a window of this process over its parent when the parent is
// shown, else over the primary screen's work area, keeping it inside the
// work area; the size is not changed. UI_STATUS_BAD_HANDLE for a handle
// that is not a window of this process.
KSTATUS UICenterWindow(HWND window);
