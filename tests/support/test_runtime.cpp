// Every test program gets a runtime folder of its own when its environment
// names none, so that what the framework and Qt keep there (the desktop
// registry's sockets, Qt's runtime files) never stays behind in /tmp: the
// folder goes when the program ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    char pattern[] = "/tmp/kv-test-run-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::perror("test support: no runtime folder could be made in /tmp");
      std::exit(1);
    }
    m_path = pattern;
    m_owner = ::getpid();
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
  }
  // A forked child that leaves through exit() runs this too: only the
  // program that made the folder removes it.
  ~PrivateRuntimeFolder() {
    if (m_path.empty() || ::getpid() != m_owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }

 private:
  std::string m_path;
  pid_t m_owner = 0;
};

const PrivateRuntimeFolder g_runtimeFolder;

}  // namespace
