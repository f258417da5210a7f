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
