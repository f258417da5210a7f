// The job server goes away under the real status server window, and comes
// back: killed in the middle of a print job it is shown within the next
// poll as "Warning:  The job server is not responding." with nothing of the
// job running; started again, the status server logs in again and the next
// job is shown live. Twenty rounds in a row leave no thread, session or
// registration behind: the job server allows the status server's session
// exactly the registrations it needs, so one left over would make the
// device's own fail.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "ctl_process.h"
#include "jobs/job_monitors.h"

namespace {

constexpr const char* kNotResponding = "Warning:  The job server is not responding.";
constexpr const char* kReconnecting = "Trying to reconnect...";

std::string Line1() {
  std::lock_guard lock(g_statusLock);
  return g_strStatusLine1.str();
}
std::string Line2() {
  std::lock_guard lock(g_statusLock);
  return g_strStatusLine2.str();
}
bool AnyActivity() {
  std::lock_guard lock(g_statusLock);
  return g_bIdle || g_bDownloading || g_bDeviceScan || g_bHostScan || g_bPrinting1 || g_bPrinting2 ||
         g_bPrinting3 || g_bSending || g_bReceiving || g_bPhoning;
}

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

pid_t Ctl(std::vector<std::string> args) { return status_test::SpawnCtl(std::move(args)); }

void End(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

class ServerAwayTest : public chain_test::ChainTest {
 protected:
  void SetUp() override {
    ChainTest::SetUp();
    m_daemon = StartJobServer();
    ASSERT_NE(m_daemon, 0);
    Machine();
    m_window = Start();
    ASSERT_TRUE(m_window->m_bLoggedIn);
    ASSERT_TRUE(PollUntil(m_window, [this] { return m_window->m_bAttached != 0; }));
  }
  void TearDown() override {
    g_bShuttingDown = TRUE;
    WaitForJobMonitors();
    g_bShuttingDown = FALSE;
    ChainTest::TearDown();
  }

  virtual void Machine() { ServerMachine(); }

  // Server, received-fax folder, failed jobs and device: the status server
  // needs four registrations and gets no more.
  pid_t StartJobServer() { return StartDaemon("", "", true, {"--max-registrations", "4"}); }

  bool PollUntilShown(const std::string& line1) {
    return PollUntil(m_window, [&] { return Line1() == line1; });
  }

  std::uint32_t Sessions() {
    jobd::client::ServerInfo info;
    return Tool().GetServerInfo(&info) == 0 ? info.loggedInSessions : 0;
  }

  CMonitorWnd* m_window = nullptr;
  pid_t m_daemon = 0;
};

TEST_F(ServerAwayTest, KilledMidJobItIsShownAsNotRespondingAndAfterItsReturnTheNextJobIsLive) {
  const int threadsBefore = ThreadCount();
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "Report" + std::to_string(round);
    const pid_t job = Ctl({"job", "print", "--name", name, "--pages", "30", "--interval-ms", "100"});
    ASSERT_TRUE(PollUntilShown("Printing... " + name));

    ::kill(m_daemon, SIGKILL);
    ::waitpid(m_daemon, nullptr, 0);
    End(job);
    ASSERT_TRUE(PollUntil(m_window, [] { return Line1() == kNotResponding; }));
    EXPECT_EQ(Line2(), kReconnecting);
    EXPECT_TRUE(m_window->m_bServerAway);
    EXPECT_FALSE(AnyActivity());
    {
      std::lock_guard lock(g_statusLock);
      EXPECT_TRUE(g_bWarning);
      EXPECT_EQ(g_nStatusCode, SC_SERVER_NOT_RESPONDING);
    }

    m_daemon = StartJobServer();
    ASSERT_NE(m_daemon, 0);
    ASSERT_TRUE(PollUntil(m_window, [this] { return !m_window->m_bServerAway && m_window->m_bAttached; }));
    const std::string next = "Next" + std::to_string(round);
    const pid_t nextJob = Ctl({"job", "print", "--name", next, "--pages", "2", "--interval-ms", "50"});
    ASSERT_TRUE(PollUntilShown("Printing... " + next));
    End(nextJob);
    // The status server's session, the device driver's that holds the
    // device attached, and the question's own.
    EXPECT_EQ(Sessions(), 3u);
  }
  g_bShuttingDown = TRUE;
  WaitForJobMonitors();
  g_bShuttingDown = FALSE;
  EXPECT_TRUE(kv_test::WaitFor([&] { return ThreadCount() <= threadsBefore; }))
      << ThreadCount() << " threads, " << threadsBefore << " before";
}

// A living job server that answers a poll late is busy, not gone; one that
// answers no poll (stopped) is shown as not responding once two polls in a
// row got nothing, and as itself again once it answers.
TEST_F(ServerAwayTest, ALateAnswerIsNotShownAsNotRespondingButSilenceIs) {
  jobd::client::FaultRule late;
  late.action = jobd::client::FaultRule::kDelay;
  late.command = jobd::ToWire(jobd::Command::kPollEvents);
  late.kinds = 2;  // status servers
  late.count = 1;
  late.value = 1000;
  ASSERT_EQ(Tool().Fault(late), 0u);
  for (int poll = 0; poll < 4; ++poll) {
    m_window->OnTimer(IDT_POLL);
    fwtest::Pump(5);
    EXPECT_FALSE(m_window->m_bServerAway) << "poll " << poll;
  }
  EXPECT_EQ(Line1(), "Idle...  ");

  ::kill(m_daemon, SIGSTOP);
  m_window->OnTimer(IDT_POLL);
  EXPECT_FALSE(m_window->m_bServerAway);
  EXPECT_TRUE(PollUntilShown(kNotResponding));
  ::kill(m_daemon, SIGCONT);
  EXPECT_TRUE(PollUntil(m_window, [this] { return !m_window->m_bServerAway && Line1() == "Idle...  "; }));
}

// A client machine: the other machine's job server goes away and comes back.
class ClientServerAwayTest : public ServerAwayTest {
 protected:
  void Machine() override { ClientMachine("printhost"); }
};

TEST_F(ClientServerAwayTest, TheOtherMachinesJobServerIsShownGoneAndBack) {
  ASSERT_FALSE(m_window->m_bServerInstalled);
  ::kill(m_daemon, SIGKILL);
  ::waitpid(m_daemon, nullptr, 0);
  ASSERT_TRUE(PollUntilShown(kNotResponding));
  m_daemon = StartJobServer();
  ASSERT_NE(m_daemon, 0);
  ASSERT_TRUE(PollUntil(m_window, [this] { return !m_window->m_bServerAway && m_window->m_bAttached; }));
  EXPECT_EQ(Line1(), "Idle...  ");
}

}  // namespace
