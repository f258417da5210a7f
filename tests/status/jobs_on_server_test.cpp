// Jobs played by kestravon-ctl on a real kestravon-jobd, shown by the real
// status server window through its one-second poll (OnTimer(IDT_POLL)), its
// refresh and its job monitors: fax jobs without a telephone number are
// shown like any other, a failed send ends in the "Fax ... failed." notice
// and the failed-fax icon, and a print and a fax received at the same time
// are both kept on the device and shown as the activity word decides.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "ctl_process.h"
#include "jobs/job_monitors.h"

namespace {

using chain_test::ServerEventTest;

class JobsOnServerTest : public ServerEventTest {
 protected:
  // The monitors end before the window goes; jobs still playing are stopped.
  void TearDown() override {
    g_bShuttingDown = TRUE;
    WaitForJobMonitors();
    g_bShuttingDown = FALSE;
    for (const pid_t pid : m_background) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ServerEventTest::TearDown();
  }

  static pid_t Spawn(std::vector<std::string> args) { return status_test::SpawnCtl(std::move(args)); }
  // Runs kestravon-ctl to its end; its exit code.
  static int Ctl(std::vector<std::string> args) {
    int status = 0;
    ::waitpid(Spawn(std::move(args)), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Line1() {
    std::lock_guard lock(g_statusLock);
    return g_strStatusLine1.str();
  }
  static std::string Line2() {
    std::lock_guard lock(g_statusLock);
    return g_strStatusLine2.str();
  }
  // Polls until the status shows these lines (an empty second line: any).
  bool PollUntilShown(const std::string& line1, const std::string& line2 = "") {
    return PollUntil(m_window, [&] { return Line1() == line1 && (line2.empty() || Line2() == line2); });
  }

  std::uint32_t ActivityWord() {
    jobd::client::Connection tool = Tool();
    const jobd::client::ItemRequest request{1033, 0, static_cast<std::uint8_t>(jobd::ItemType::kInt32), 4};
    std::vector<jobd::client::ItemResult> results;
    if (tool.ReadItems(m_window->m_nDeviceId, std::span(&request, 1), &results) != 0) return 0xFFFFFFFF;
    const std::vector<std::uint8_t>& b = results[0].bytes;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }

  std::vector<pid_t> m_background;
};

TEST_F(JobsOnServerTest, AFaxReceivedWithoutANumberIsShownPageByPage) {
  ASSERT_EQ(Ctl({"job", "fax-receive", "--name", "Incoming", "--pages", "2", "--interval-ms", "1500", "--detach"}), 0);
  EXPECT_TRUE(PollUntilShown("Receiving...  ", "Page 1")) << Line1() << " | " << Line2();
  EXPECT_TRUE(PollUntilShown("Receiving...  ", "Page 2")) << Line1() << " | " << Line2();
  EXPECT_TRUE(PollUntilShown("Idle...  ")) << Line1() << " | " << Line2();
}

TEST_F(JobsOnServerTest, AFailedSendWithoutANumberShowsItsNoticeAndItsIcon) {
  ASSERT_EQ(Ctl({"job", "fax-send", "--name", "Offer", "--pages", "1", "--interval-ms", "1500", "--end-state", "2",
                 "--detach"}),
            0);
  EXPECT_TRUE(PollUntilShown("Sending  Offer", "Page 1 of 1")) << Line1() << " | " << Line2();
  // The monitor shows the failure by itself and the notice's hold starts on
  // this thread.
  EXPECT_TRUE(fwtest::RunUntil(
      [this] {
        return Line1() == "Attention:  Fax Offer failed." && Line2() == "See Send Fax Manager." &&
               m_window->m_nFaxFailedTimer == IDT_FAX_FAILED;
      },
      10000))
      << Line1() << " | " << Line2();
  // Held against the device's events: the poll leaves it shown.
  m_window->OnTimer(IDT_POLL);
  fwtest::Pump(20);
  EXPECT_EQ(Line1(), "Attention:  Fax Offer failed.");

  // The fax spooler keeps the failed job: its icon comes.
  ASSERT_EQ(Ctl({"failed", "add", "--name", "Offer"}), 0);
  const auto failedIcon = [] {
    const std::vector<fwtest::TrayIconRecord> icons = fwtest::TrayIcons();
    return std::any_of(icons.begin(), icons.end(), [](const fwtest::TrayIconRecord& icon) {
      return icon.id == ID_TRAYICON_FAILED && icon.tip == "Failed Fax in Fax Spooling.";
    });
  };
  EXPECT_TRUE(PollUntil(m_window, failedIcon));
}

// The poll may deliver the job's end before the monitor's posted update has
// started the notice's hold (nothing of the window's loop runs here while
// the monitor composes): the notice stays all the same.
TEST_F(JobsOnServerTest, AFailedSendsNoticeStaysWhenThePollComesBeforeItsHold) {
  ASSERT_EQ(Ctl({"job", "fax-send", "--name", "Offer", "--pages", "1", "--interval-ms", "300", "--end-state", "2",
                 "--detach"}),
            0);
  EXPECT_TRUE(PollUntilShown("Sending  Offer", "Page 1 of 1")) << Line1() << " | " << Line2();
  ASSERT_TRUE(kv_test::WaitFor([this] { return Line1() == "Attention:  Fax Offer failed." && ActivityWord() == 0; }))
      << Line1() << " | " << Line2();
  ASSERT_EQ(m_window->m_nFaxFailedTimer, 0u);
  m_window->OnTimer(IDT_POLL);
  EXPECT_EQ(Line1(), "Attention:  Fax Offer failed.");
  fwtest::Pump(20);
  EXPECT_EQ(m_window->m_nFaxFailedTimer, IDT_FAX_FAILED);
  EXPECT_EQ(Line1(), "Attention:  Fax Offer failed.");
}

// A print starts while a fax is received: the print's start is held up
// between reading the device and writing it (the job server delays its
// writes), while the fax job starts. The word keeps both bits: the print is
// shown while both run (a print bit decides the job kind), the fax again
// once the print has ended.
TEST_F(JobsOnServerTest, APrintAndAFaxReceivedTogetherAreBothKept) {
  ASSERT_EQ(Tool().Fault(kv_test::ToolWriteDelay(1500, 2)), 0u);

  m_background.push_back(Spawn({"job", "print", "--name", "Report", "--pages", "1", "--interval-ms", "2500"}));
  // The print's job has its first page: its next steps are the device's.
  ASSERT_TRUE(kv_test::WaitFor([this] {
    jobd::client::Connection tool = Tool();
    jobd::SetId set = 0;
    std::uint32_t count = 0;
    jobd::ObjectId job = 0;
    if (tool.EstablishSet(static_cast<std::uint32_t>(jobd::SetKind::kDeviceJobs), m_window->m_nDeviceId, &set,
                          &count) != 0 ||
        count != 1 || tool.GetSetMember(set, 0, &job) != 0) {
      return false;
    }
    const jobd::client::ItemRequest state{1001, 0, static_cast<std::uint8_t>(jobd::ItemType::kInt32), 4};
    std::vector<jobd::client::ItemResult> results;
    return tool.ReadItems(job, std::span(&state, 1), &results) == 0 && results[0].bytes[0] == 3;
  }));
  ASSERT_EQ(Ctl({"job", "fax-receive", "--name", "Incoming", "--pages", "1", "--interval-ms", "7000", "--detach"}), 0);

  EXPECT_TRUE(PollUntilShown("Printing... Report", "Page 1 of 1")) << Line1() << " | " << Line2();
  EXPECT_EQ(ActivityWord(), 0x09u);
  EXPECT_TRUE(PollUntilShown("Receiving...  ", "Page 1")) << Line1() << " | " << Line2();
  EXPECT_EQ(ActivityWord(), 0x08u);
  EXPECT_TRUE(PollUntilShown("Idle...  ")) << Line1() << " | " << Line2();
}

}  // namespace
