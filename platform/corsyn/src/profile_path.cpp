// Finding the profile file from the environment.
#include "corsyn/profile_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace corsyn {
namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

// HOME from the user database, for sessions started without one.
std::string HomeFromUserDatabase() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      !IsSet(found->pw_dir)) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::string ProfilePathFrom(const char* profile, const char* xdgConfigHome, const char* home) {
  if (IsSet(profile)) {
    return profile;
  }
  // By the XDG base directory rules a relative value is ignored.
  if (IsSet(xdgConfigHome) && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/kestravon/kestravon.ini";
  }
  if (IsSet(home)) {
    return std::string(home) + "/.config/kestravon/kestravon.ini";
  }
  return {};
}

std::string ProfilePath() {
  const char* home = std::getenv("HOME");
  std::string homeFallback;
  if (!IsSet(home)) {
    homeFallback = HomeFromUserDatabase();
    home = homeFallback.c_str();
  }
  return ProfilePathFrom(std::getenv("KESTRAVON_PROFILE"), std::getenv("XDG_CONFIG_HOME"), home);
}

std::string ProfileLockPath(const std::string& profilePath) { return profilePath + ".lock"; }

}  // namespace corsyn
