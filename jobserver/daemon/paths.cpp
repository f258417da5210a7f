// Default locations and private folders.
#include "daemon/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace jobd {
namespace {

// Builds the default socket and database paths from the environment and the DDS name, and makes or
// checks folders. In the name, a character other than an ASCII letter, a digit, '-', '_' or '.'
// becomes '_', so "a/b" gives "a_b" and cannot add a folder to the path. The checks come in two
// strengths: EnsurePrivateFolder makes what is missing and accepts only a folder closed to other
// users, while TrustedFolder makes nothing and also accepts one that is root's or that others may
// read.
std::string SafeName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    c = plain ? c : '_';
  }
  return safe;
}

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // A relative value counts as unset, since it would make the path depend on the working
  // directory.
  return value != nullptr && value[0] == '/' ? value : "";
}

std::string HomeFolder() {
  if (const std::string home = AbsoluteEnv("HOME"); !home.empty()) {
    return home;
  }
  // The account entry is asked only when HOME is unset or relative.
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// A folder in the shared temporary folder could be made first by another
// user; the cache folder lies in the user's own home.
std::string SocketFolder() {
  if (const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR"); !runtime.empty()) {
    return runtime + "/kestravon";
  }
  std::string cache = AbsoluteEnv("XDG_CACHE_HOME");
  if (cache.empty()) {
    cache = HomeFolder() + "/.cache";
  }
  return cache + "/kestravon";
}

}  // namespace

std::string DefaultSocketPath(const std::string& ddsName) {
  return SocketFolder() + "/jobd-" + SafeName(ddsName) + ".sock";
}

std::string DefaultDatabasePath(const std::string& ddsName) {
  std::string data = AbsoluteEnv("XDG_DATA_HOME");
  if (data.empty()) {
    data = HomeFolder() + "/.local/share";
  }
  return data + "/kestravon/jobd-" + SafeName(ddsName) + ".db";
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // A slash at position 0 is kept, so "/a" gives "/" and not an empty string, while "/a/b" gives
  // "/a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool EnsureFolder(const std::string& folder, std::string& error) {
  struct stat info {};
  // stat follows links, so a link to a folder passes here; EnsurePrivateFolder looks again with
  // lstat to catch it.
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return true;
    }
    error = folder + " is not a folder";
    return false;
  }
  // mkdir makes one level only, so the parents come first. ParentFolder ends at "/" or ".", which
  // stops the recursion.
  if (folder != "/" && folder != "." && !EnsureFolder(ParentFolder(folder), error)) {
    return false;
  }
  // EEXIST is accepted because another process may make the folder after the stat above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool EnsurePrivateFolder(const std::string& folder, std::string& error) {
  if (!EnsureFolder(folder, error)) {
    return false;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    error = "cannot inspect the folder " + folder;
    return false;
  }
  // Only the owner may reach the socket: the folder is the fence, and a link
  // would let whoever may change it move the fence.
  if (S_ISLNK(info.st_mode)) {
    error = "the socket folder " + folder + " is a symbolic link (it must be a folder of this user, mode 0700)";
    return false;
  }
  // The mask 077 covers any access by group or others, so 0755 is refused. The mode is only
  // checked, not corrected.
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    error = "the socket folder " + folder + " can be reached by other users (it must be this user's, mode 0700)";
    return false;
  }
  return true;
}

bool TrustedSocketFolder(const std::string& folder, std::string& error) {
  return TrustedFolder(folder, "the socket folder", error);
}

bool TrustedFolder(const std::string& folder, const std::string& what, std::string& error) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    error = "cannot inspect " + what + " " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = what + " " + folder + (S_ISLNK(info.st_mode) ? " is a symbolic link" : " is not a folder");
    return false;
  }
  // Root is accepted as owner besides this user.
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    error = what + " " + folder + " belongs to another user";
    return false;
  }
  // Only the write bits count here: 0755 passes, 0775 does not.
  if ((info.st_mode & 022) != 0) {
    error = "others may write in " + what + " " + folder;
    return false;
  }
  return true;
}

}  // namespace jobd
