// The profile file on disk: the lock between processes, reading, and
// replacing it in one step. Internal to the library.
#pragma once

#include <string>

namespace corsyn {

enum class LockMode { kShared, kExclusive };

// Holds a lock on the profile's lock file (created 0600 when missing) for
// its lifetime. Waits as long as another process holds a conflicting lock.
class ProfileLock {
 public:
  ProfileLock(const std::string& lockPath, LockMode mode);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // False when the lock file could not be opened or locked.
  bool Held() const { return m_held; }

 private:
  int m_fd = -1;
  bool m_held = false;
};

enum class FileRead { kOk, kMissing, kFailed };

// Reads the whole file into `text` without ever waiting for a writer (a FIFO
// or device is refused, not read). kMissing when there is no such file;
// kFailed when it cannot be read, is larger than the profile's size limit
// (1 MiB), or is refused: not a regular file, not this user's, or writable
// by others. A refusal is told on standard error once per process and path,
// in a sentence that says what to mend.
FileRead ReadProfileFile(const std::string& path, std::string& text);

// The file a symbolic link at `path` leads to, so that the lock and the
// replacement concern the same file whatever path names it; `path` itself
// when it is no link or leads nowhere yet.
std::string ProfileFileOf(const std::string& path);

// Makes the folders leading to `path` that are missing, each with mode 0700.
// True when the folder of `path` exists afterwards.
bool MakeProfileFolder(const std::string& path);

// Replaces the file by `text` in one step: a temporary file in the same
// folder, written, flushed to disk and renamed over the file, mode 0600.
// When `path` is a symbolic link, the file it leads to is replaced and the
// link stays. False (and the file unchanged) on any failure.
bool ReplaceProfileFile(const std::string& path, const std::string& text);

}  // namespace corsyn
