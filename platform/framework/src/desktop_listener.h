// The receiving side of the desktop registry: serves this program's socket on
// the main thread and hands requests from other programs to the window core.
#pragma once

#include <functional>

#include "framework/types.h"

namespace kfw::desktop {

// Serves the listening socket `fd` (takes ownership): accepts peers of the
// same user only, reads their fixed-size records, drops a connection at its
// first malformed record, and delivers each well-formed request whose window
// `isOurs` accepts through the window core's Deliver* functions. Main thread,
// with the application object alive.
void StartListener(int fd, std::function<bool(HWND)> isOurs);
// Closes the socket and every open connection. Main thread.
void StopListener();

}  // namespace kfw::desktop
