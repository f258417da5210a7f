// A print job played by kestravon-ctl on a real kestravon-jobd, followed the
// way the status server follows it: a refresh's decision read through the
// real client library names the job, the print monitor reads it page by
// page, and the status texts go from "Printing... " with the job's name and
// "Page 1 of 5" to the paper-out notice, which stays until the next refresh.
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/monitor_wnd.h"
#include "corsyn/clock.h"
#include "jobs/job_monitors.h"
#include "res/resources.h"
#include "status/status_model.h"
#include "status/status_texts.h"
#include "vrn_fixture.h"

namespace {

using vrn_test::VrnFixture;
using vrn_test::WaitFor;

// Records each composition the monitor asks for.
class RecordingHost final : public JobMonitorHost {
 public:
  void Attach(CMonitorWnd*) override {}
  VRNID& FollowedJob(int kind) override { return m_followed[kind]; }
  char* PhoneNumber() override { return m_szPhoneNumber; }
  UINT_PTR ComposeStatusLines() override {
    const StatusComposition composition = status_text::ComposeStatusText(CurrentStatusView("", m_szPhoneNumber));
    ApplyStatusComposition(composition);
    const std::string shown = g_strStatusLine1.str() + " | " + g_strStatusLine2.str();
    if (m_shown.empty() || m_shown.back() != shown) m_shown.push_back(shown);
    return composition.nNoticeTimer;
  }
  void PostStatusChanged(UINT_PTR) override {}

  std::vector<std::string> Shown() {
    std::lock_guard lock(g_statusLock);
    return m_shown;
  }
  VRNID Followed() {
    std::lock_guard lock(g_statusLock);
    return m_followed[JOBKIND_PRINT];
  }

 private:
  VRNID m_followed[kJobKindCount] = {};
  char m_szPhoneNumber[kPhoneNumberSize] = {};
  std::vector<std::string> m_shown;
};

class PrintJobTest : public VrnFixture {
 protected:
  void SetUp() override {
    VrnFixture::SetUp();
    RegisterResources(KestravonResources());
    m_device = AttachDevice("Orvel MFP");
    LoginAsStatusServer();
  }
  void TearDown() override {
    g_bShuttingDown = TRUE;
    WaitForJobMonitors();
    g_bShuttingDown = FALSE;
    VrnFixture::TearDown();
  }

  int Ctl(std::vector<std::string> args) const { return RunTool(KV_CTL_BINARY, std::move(args)); }

  VRNID m_device = 0;
  RecordingHost m_host;
};

TEST_F(PrintJobTest, PagesThenThePaperOutNoticeThatStays) {
  ASSERT_EQ(Ctl({"job", "print", "--name", "Quarterly", "--pages", "5", "--interval-ms", "200", "--condition-at", "3",
                 "--status", "16403", "--detach"}),
            0);

  // The refresh's decision from the device as the job server has it.
  VrnDeviceItems items(m_device);
  const StatusFindings findings = DecideDeviceStatus(DeviceFacts{TRUE, 10, JOBKIND_PRINT}, items);
  ASSERT_EQ(findings.activity.nKind, JOBKIND_PRINT);
  ASSERT_EQ(findings.activity.nSubKind, SUBKIND_PRINTING_1);
  ASSERT_NE(findings.activity.nJobId, 0u);

  // A pause of 2000 ms lasts 20 ms, so the monitor sees every page.
  corsyn::ScopedTimeScale fastClock(0.01);
  {
    std::lock_guard lock(g_statusLock);
    CMonitorWnd::ResetStatus();
    JobParamsOf(JOBKIND_PRINT).nJobId = findings.activity.nJobId;
    StartMonitor(JOBKIND_PRINT, findings.activity.nSubKind, nullptr, &m_host);
  }
  const VRNID job = findings.activity.nJobId;
  ASSERT_TRUE(WaitFor([this, job] { return m_host.Followed() == job; }));
  // The job ends in state 1: the monitor lets go of it.
  ASSERT_TRUE(WaitFor([this] { return m_host.Followed() == 0; }));

  const std::vector<std::string> expected = {
      "Printing... Quarterly | Page 1 of 5",
      "Printing... Quarterly | Page 2 of 5",
      "Attention:  Printer is out of paper. | Please add paper and press RESUME button.",
  };
  EXPECT_EQ(m_host.Shown(), expected);
  std::lock_guard lock(g_statusLock);
  EXPECT_EQ(g_nCurrentPage, 5);
  EXPECT_EQ(g_nTotalPages, 5);
  EXPECT_STREQ(g_szJobName, "Quarterly");
}

}  // namespace
