// kestravon-ippd as a process: it ends, and says why, when its named parent
// has ended without stopping it (the status server killed), and it refuses
// a URI that is not an IPP printer's.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "peripheral_fixture.h"

extern char** environ;

namespace {

pid_t Spawn(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// The exit status of `pid` within the limit; -1 when it still runs.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

class BridgeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = ::testing::TempDir() + "kv-ippd-XXXXXX";
    ASSERT_NE(::mkdtemp(m_folder.data()), nullptr);
    ::setenv("KESTRAVON_PROFILE", (m_folder + "/kestravon.ini").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KESTRAVON_PROFILE");
    std::system(("rm -rf " + m_folder).c_str());
  }
  std::string m_folder;
};

TEST_F(BridgeProcessTest, EndsWhenItsParentWasKilled) {
  // Orphans come to this process, so the bridge can be waited for here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(kv_test::ClosedPort()) + "/ipp/print";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    const pid_t bridge = Spawn({KV_IPPD_BINARY, "--parent", std::to_string(::getpid()), uri});
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &bridge, sizeof bridge);
    ::pause();
    ::_exit(0);
  }
  pid_t bridge = 0;
  ASSERT_EQ(::read(pipeFds[0], &bridge, sizeof bridge), static_cast<ssize_t>(sizeof bridge));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  // The bridge follows its printer for a while, then its parent is killed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const bool ranWithParent = ::kill(bridge, 0) == 0;
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  EXPECT_TRUE(ranWithParent) << "the bridge ended while its parent ran";
  EXPECT_EQ(WaitForExit(bridge, std::chrono::milliseconds(5000)), 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(BridgeProcessTest, RefusesWhatIsNotAnIppPrinter) {
  for (const char* uri : {"usb://Orvel/LaserBench", "dnssd://Office._ipp._tcp.local/", "ipp://", "printer"}) {
    EXPECT_EQ(WaitForExit(Spawn({KV_IPPD_BINARY, uri}), std::chrono::milliseconds(5000)), 2) << uri;
  }
  EXPECT_EQ(WaitForExit(Spawn({KV_IPPD_BINARY, "--parent", "one", "ipp://localhost/ipp/print"}),
                        std::chrono::milliseconds(5000)),
            2);
}

}  // namespace
