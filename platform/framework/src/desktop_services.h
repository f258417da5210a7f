// Inside the desktop services: what their files (registry, tray, icons,
// program start, help, end of session) share. Main thread unless said
// otherwise.
#pragma once

#include <string>
#include <vector>

#include "framework/types.h"

namespace kfw::desktop {

// Starts argv[0] with these arguments in a session of its own, detached: the
// child is reaped in the background and keeps none of our descriptors (they
// are all close-on-exec). argv[0] is an absolute path, or a name without a
// slash found in the absolute folders of PATH; never anything in the working
// folder (ENOENT). Returns 0 when started, else the errno of the failure.
// Any thread.
int SpawnDetached(const std::vector<std::string>& argv);

// Whether the program runs on a desktop that the session bus's desktop
// services (StatusNotifierItem hosts, the notification server) stand for:
// a GUI application on a real display. Off-screen (the tests, the
// benchmarks) nothing goes to the session bus, whichever bus is around.
bool OnDesktop();

// The parts of ResetForTests, one per file.
void ResetRegistryForTests();
void ResetTrayForTests();
void ResetIconsForTests();
void ResetProgramStartForTests();
void ResetHelpForTests();
void ResetEndSessionForTests();

}  // namespace kfw::desktop
