// Where the profile (the settings file shared by every program) lives, and
// its lock file. Exposed so that tests and tools find the same file.
#pragma once

#include <string>

namespace corsyn {

// The profile's path from the three environment values (each may be null):
// `profile` ($KESTRAVON_PROFILE) when not empty; else
// `xdgConfigHome`/kestravon/kestravon.ini when that is an absolute path; else
// `home`/.config/kestravon/kestravon.ini; else "".
std::string ProfilePathFrom(const char* profile, const char* xdgConfigHome, const char* home);

// The profile's path from the environment as it is now (read at every call,
// so a test may change it). Falls back to the user database's home folder
// when HOME is not set. "" when no path can be made. Main thread only (it
// reads the environment).
std::string ProfilePath();

// The file that serialises access to `profilePath` between processes: the
// same path with ".lock" added.
std::string ProfileLockPath(const std::string& profilePath);

}  // namespace corsyn
