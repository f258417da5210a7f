// The end of the display. When the X server goes away under a program,
// FrameworkMain gives the main window the end of the session (WM_ENDSESSION,
// TRUE) with nothing shown from then on, and the program then ends at once
// with status 0.
#pragma once

#include "framework/types.h"

// True once the display has gone away: nothing can be shown or waited for on
// it any more. Main thread.
BOOL AfxDisplayLost();
