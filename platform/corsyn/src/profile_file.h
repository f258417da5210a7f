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

// Reads the whole file into `text`. kMissing when there is no such file;
// kFailed when it cannot be read, is not a regular file or is larger than
// the profile's size limit (1 MiB).
FileRead ReadProfileFile(const std::string& path, std::string& text);

// Makes the folders leading to `path` that are missing, each with mode 0700.
// True when the folder of `path` exists afterwards.
bool MakeProfileFolder(const std::string& path);

// Replaces the file by `text` in one step: a temporary file in the same
// folder, written, flushed to disk and renamed over the file, mode 0600.
// When `path` is a symbolic link, the file it leads to is replaced and the
// link stays. False (and the file unchanged) on any failure.
bool ReplaceProfileFile(const std::string& path, const std::string& text);

}  // namespace corsyn
