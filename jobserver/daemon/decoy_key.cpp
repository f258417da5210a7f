// Reading and making the decoy key file.
#include "daemon/decoy_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jobd {
namespace {

// Fills a key from its file, or makes both when no file is there. LoadOrMakeDecoyKey picks the
// path: ReadKey accepts what exists or fails, and MakeKey runs only when the name is absent, so a
// file that fails the checks is reported and left as it is. The key may be used only after a true
// result.
bool ReadKey(const std::string& path, auth::Key& key, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    error = "cannot read the decoy key " + path + ": " + std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
    }
    return false;
  }
  // Judged on the open descriptor, so the checks and the read concern the same file even if the
  // path is renamed meanwhile. Mode 0640 leaves 040 under the mask and is refused.
  const bool safe = S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
  const ssize_t got = safe ? ::read(fd, key.data(), key.size()) : -1;
  char extra = 0;
  // The extra one-byte read must meet the end of the file, so a longer file is refused as well as
  // a shorter one.
  const bool whole = got == static_cast<ssize_t>(key.size()) && ::read(fd, &extra, 1) == 0;
  ::close(fd);
  if (!safe) {
    error = "the decoy key " + path + " must be a file of this user that no one else may read (mode 0600)";
    return false;
  }
  if (!whole) {
    error = "the decoy key " + path + " is not a key of " + std::to_string(key.size()) +
            " bytes (remove it to make a new one)";
    return false;
  }
  return true;
}

bool MakeKey(const std::string& path, auth::Key& key, std::string& error) {
  if (!auth::RandomBytes(key)) {
    error = "the system's random source is not available";
    return false;
  }
  // Written under another name and renamed, so that a crash never leaves half a key.
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  // O_EXCL makes the open fail if the name has reappeared since the unlink.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                       ::fsync(fd) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot make the decoy key " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool LoadOrMakeDecoyKey(const std::string& path, auth::Key& key, std::string& error) {
  struct stat info {};
  // lstat sees a link itself, so a dangling link counts as present and ReadKey refuses it through
  // O_NOFOLLOW.
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? MakeKey(path, key, error) : ReadKey(path, key, error);
  }
  return ReadKey(path, key, error);
}

}  // namespace jobd
