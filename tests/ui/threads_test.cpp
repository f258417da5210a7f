// The status server's worker threads against its main thread, on the real
// window (also under ThreadSanitizer): the animation tick while a live print
// monitor composes the texts of a job that kestravon-ctl plays on a real
// kestravon-jobd, and a device driver whose start outlasts both of its limits.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "connection/driver_threads.h"
#include "framework/testing.h"
#include "jobs/job_monitors.h"
#include "status/status_record.h"
#include "tests/ui/monitor_fixture.h"
#include "tests/vrn/vrn_fixture.h"

namespace {

using namespace std::chrono_literals;

class AnimationTickTest : public vrn_test::VrnFixture {
 protected:
  void SetUp() override {
    m_monitor.Start();
    VrnFixture::SetUp();
    m_device = AttachDevice("Orvel MFP");
    LoginAsStatusServer();
    m_monitor->m_bLoggedIn = TRUE;
    m_monitor->m_nDeviceId = m_device;
  }
  void TearDown() override {
    g_bShuttingDown = TRUE;
    WaitForJobMonitors();
    g_bShuttingDown = FALSE;
    m_monitor->m_bLoggedIn = FALSE;
    m_monitor.Stop();
    VrnFixture::TearDown();
  }

  VRNID FollowedPrintJob() {
    std::lock_guard lock(g_statusLock);
    return m_monitor->m_nPrintJobId;
  }

  uitest::TestMonitor m_monitor;
  VRNID m_device = 0;
};

// The device event starts the print monitor through the window; every tick
// meanwhile reads the record the monitor writes at each page.
TEST_F(AnimationTickTest, TicksWhileTheMonitorComposesEachPage) {
  ASSERT_EQ(RunTool(KV_CTL_BINARY, {"job", "print", "--name", "Ledger", "--pages", "12", "--interval-ms", "25",
                                    "--detach"}),
            0);
  // The job marks the device busy a moment after the tool returns.
  ASSERT_TRUE(fwtest::RunUntil(
      [this] {
        m_monitor->SendMessage(WM_DEVICE_EVENT, 0, 0);
        return FollowedPrintJob() != 0;
      },
      10000));
  int ticks = 0;
  const bool ended = fwtest::RunUntil(
      [&] {
        m_monitor->OnTimer(IDT_ANIMATION);
        ++ticks;
        return FollowedPrintJob() == 0;
      },
      10000);
  EXPECT_TRUE(ended);
  EXPECT_GT(ticks, 1);
  // The pass that finds the job done shows nothing, so on a busy machine the
  // last page shown may be short of the last page printed.
  std::lock_guard lock(g_statusLock);
  EXPECT_EQ(g_nTotalPages, 12);
  EXPECT_GE(g_nCurrentPage, 1);
  EXPECT_LE(g_nCurrentPage, 12);
}

class DriverThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On the fixture's clock (1/1000) the start waits 30 ms, the stop 30 ms,
    // and the layer fails after 200 ms.
    m_monitor.Start("[Kestravon Drivers]\nDevice Start Delay=200000\nDevice Start Fails=1\n");
  }
  void TearDown() override { m_monitor.Stop(); }

  uitest::TestMonitor m_monitor;
};

// The shutdown destroys the semaphores after both waits ran out; the late
// layer then ends with the handles it was started with.
TEST_F(DriverThreadTest, LayerOutlastingBothLimitsEndsAfterTheSemaphoresWent) {
  EXPECT_FALSE(m_monitor->StartDeviceDriver());
  StopDeviceDriverThread();
  DestroyDriverSemaphores();
  EXPECT_EQ(g_semMfdStopped, 0u);
  // Nothing reports the late layer's end: give it well past its 200 ms.
  std::this_thread::sleep_for(500ms);
}

}  // namespace
