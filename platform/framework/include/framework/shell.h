// Desktop services: notification-area icons, icons, starting programs and the
// help viewer. Main thread only.
#pragma once

#include "framework/types.h"

// One notification-area icon as handed to NotifyTrayIcon. Which fields count
// is said by uFlags (NIF_MESSAGE, NIF_ICON, NIF_TIP).
struct TrayIconData {
  HWND hWnd = 0;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = 0;
  char szTip[64] = {};
};

// Adds, modifies or deletes (NIM_ADD, NIM_MODIFY, NIM_DELETE) the icon
// (hWnd, uID). Mouse actions on it are posted to hWnd as uCallbackMessage with
// wParam = uID and lParam = 513 (left down), 515 (left double click) or 516
// (right down). The framework keeps its own record of every icon, so this
// works (and reports success) also where the desktop has no tray. Fails for a
// modify or delete of an icon that is not there and for an add of one that is.
BOOL NotifyTrayIcon(DWORD action, const TrayIconData* data);

class CMenu;

// What a desktop that lists tray icons by name (a StatusNotifierItem host)
// shows of an icon besides its picture and tip.
struct TrayIconDescription {
  char szId[64] = {};        // a name of the icon that stays the same from run to run
  char szTitle[128] = {};    // what the icon is, for people
  char szCategory[32] = {};  // ApplicationStatus, Communications, SystemServices or Hardware
  BOOL bNeedsAttention = FALSE;  // a notice that asks to be looked at
  // The icon's menu where the desktop shows it itself: its items are read,
  // after the owner's enabling handlers, each time the desktop is about to
  // show it, and a choice is posted to the owner as WM_COMMAND with the
  // item's id, as TrackPopupMenu does. It must live as long as the owner
  // window (its system menu does). Null: the icon has no menu of its own.
  CMenu* pMenu = nullptr;
};

// Describes icon (hWnd, uID); given before the icon is added, it is what the
// desktop sees from the start (a later one counts from the next add). It is
// kept for that icon across deletes and adds. Texts end within their fields.
// A desktop with a StatusNotifierItem host shows every icon as an item on the
// session bus; without one, the icons go to the XEmbed tray. Main thread.
BOOL DescribeTrayIcon(HWND hWnd, UINT uID, const TrayIconDescription* description);

// One desktop notification (org.freedesktop.Notifications) of the window
// hWnd, known by uKey while it stands.
struct DesktopNoticeData {
  HWND hWnd = 0;
  UINT uKey = 0;
  char szAppName[64] = {};
  char szSummary[128] = {};
  char szBody[256] = {};
  // The notice's action: its label (empty: none), and the message posted to
  // hWnd when the user takes it.
  char szAction[64] = {};
  UINT uActionMessage = 0;
  WPARAM wActionParam = 0;
  LPARAM lActionParam = 0;
};

// Shows the notice, replacing the one of the same (hWnd, uKey) that still
// stands rather than adding a second. Returns at once: the desktop is asked
// without waiting, and where no notification server runs nothing is shown and
// nothing is reported. FALSE only for a null argument. Main thread.
BOOL ShowDesktopNotice(const DesktopNoticeData* data);
// Withdraws the notice (hWnd, uKey) if it stands; TRUE when there was one.
BOOL WithdrawDesktopNotice(HWND hWnd, UINT uKey);

// Loads icon resource `id`; 0 when there is none. The icon is shared and stays
// valid for the whole run; DestroyIcon only drops the caller's use of it.
HICON LoadIconResource(UINT id);
BOOL DestroyIcon(HICON icon);
UINT IconResourceId(HICON icon);  // the resource number of a loaded icon, 0 if none

// Icon resource `id` becomes the picture every window of the program shows to
// the desktop (window lists, pagers, dialog title bars). May be called before
// FrameworkMain; main thread.
void SetProgramIcon(UINT id);

// Starts a program from a command line without a shell: backslashes become
// slashes, the first word is the program (an absolute path, or a name found
// in the absolute folders of PATH; never a program of the working folder),
// the rest are its arguments. Returns a value above 31 on success, 2 when the
// program was not found, 8 when it could not be started.
UINT StartProgram(const char* commandLine, int showCmd);

// Opens the help viewer (the desktop's opener) on an HTML help file at the
// topic with this context number (HELP_CONTEXT). False when it cannot.
BOOL ShowHelp(HWND owner, const char* helpFile, UINT command, DWORD data);
