// The profile file on disk: flock on a sibling lock file, whole-file reads,
// atomic replacement by rename.
#include "profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "corsyn/testing.h"

namespace corsyn {
namespace {

constexpr std::size_t kMaxProfileBytes = 1 << 20;

std::atomic<std::uint64_t> g_fileReads{0};
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; a failure here leaves a correct file, so
// it is not reported.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Writes `text` into a new temporary file beside `path`; its name, or "" on
// failure (nothing left behind).
std::string WriteTemporaryFile(const std::string& path, const std::string& text) {
  std::string name = path + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  const bool ok = fchmod(fd, kFileMode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  if (close(fd) != 0 || !ok) {
    unlink(name.c_str());
    return {};
  }
  return name;
}

// Why the opened profile may not be trusted, or null: another user, or
// anyone who may write it, could set what every program reads.
const char* Refusal(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    return "is not a regular file";
  }
  if (info.st_uid != geteuid()) {
    return "belongs to another user";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "may be written by other users";
  }
  return nullptr;
}

// Says once per process and path why the profile is not read.
void ReportRefusal(const std::string& path, const char* reason) {
  static std::mutex mutex;
  static std::set<std::string> told;
  const std::lock_guard lock(mutex);
  if (told.insert(path).second) {
    std::fprintf(stderr,
                 "Kestravon: the profile %s %s; its settings are not used. Make it a regular file of this user "
                 "that only this user may write (chmod 600).\n",
                 path.c_str(), reason);
  }
}

}  // namespace

std::string ProfileFileOf(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return path;
  }
  std::string target = resolved;
  std::free(resolved);
  return target;
}

ProfileLock::ProfileLock(const std::string& lockPath, LockMode mode) {
  // O_NONBLOCK: a FIFO in the lock file's place must not hold the caller.
  m_fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kFileMode);
  if (m_fd < 0) {
    // A lock file that exists but may not be written can still be locked.
    m_fd = open(lockPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (m_fd < 0) {
    return;
  }
  const int operation = mode == LockMode::kShared ? LOCK_SH : LOCK_EX;
  int result = 0;
  do {
    result = flock(m_fd, operation);
  } while (result != 0 && errno == EINTR);
  m_held = result == 0;
}

ProfileLock::~ProfileLock() {
  if (m_fd >= 0) {
    close(m_fd);  // also releases the lock
  }
}

std::uint64_t ProfileFileReads() { return g_fileReads.load(); }

FileRead ReadProfileFile(const std::string& path, std::string& text) {
  text.clear();
  ++g_fileReads;
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, with the
  // lock held.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  }
  struct stat info {};
  FileRead result = fstat(fd, &info) == 0 ? FileRead::kOk : FileRead::kFailed;
  if (const char* reason = result == FileRead::kOk ? Refusal(info) : nullptr) {
    ReportRefusal(path, reason);
    result = FileRead::kFailed;
  }
  std::vector<char> chunk(64 * 1024);
  while (result == FileRead::kOk) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n == 0) {
      break;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxProfileBytes) {
      result = FileRead::kFailed;
      break;
    }
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  close(fd);
  if (result != FileRead::kOk) {
    text.clear();
  }
  return result;
}

bool MakeProfileFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  // Each missing folder from the top down; existing ones keep their mode.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), kFolderMode);
  }
  mkdir(folder.c_str(), kFolderMode);
  return IsFolder(folder);
}

bool ReplaceProfileFile(const std::string& path, const std::string& text) {
  const std::string target = ProfileFileOf(path);
  const std::string temporary = WriteTemporaryFile(target, text);
  if (temporary.empty()) {
    return false;
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

}  // namespace corsyn
