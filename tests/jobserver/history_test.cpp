// The job history within its bound, kept by the job server's own
// housekeeping: of a device's finished jobs (state 1, 2 or 4) only the
// newest stay, and none finished longer ago than the age limit; running
// jobs, jobs not started and failed jobs are never deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "daemon_fixture.h"

namespace jobd::test {
namespace {

class HistoryTest : public DaemonFixture {
 protected:
  void Configure(DaemonConfig& config) override { config.limits.jobHistory = 3; }

  std::uint32_t Create(TestClient& client, ObjectKind kind, std::uint32_t container, std::uint32_t subtype) {
    const Reply made = client.Call(Command::kCreateObject,
                                   Payload().U16(static_cast<std::uint16_t>(kind)).U16(0).U32(container).U32(subtype)
                                       .Text("History"));
    EXPECT_EQ(made.status, Status::kOk);
    return made.Word(0);
  }
  static bool Exists(TestClient& client, std::uint32_t object) {
    return client.Call(Command::kGetObject, Payload().U32(object)).status == Status::kOk;
  }
  // The housekeeping runs at most once a second while requests come: asks
  // until the object is gone, for ten seconds at most.
  static bool GoneSoon(TestClient& client, std::uint32_t object) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Exists(client, object)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

TEST_F(HistoryTest, KeepsTheNewestFinishedJobsOfEachDeviceAndNothingElseGoes) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  ASSERT_EQ(peripheral->Call(Command::kInitDb).status, Status::kOk);
  const std::uint32_t device =
      peripheral->Call(Command::kAttachDevice, Payload().U32(11).Bytes(std::vector<std::uint8_t>(16)).Text("MFD 11"))
          .Word(0);
  const std::uint32_t other =
      peripheral->Call(Command::kAttachDevice, Payload().U32(12).Bytes(std::vector<std::uint8_t>(16)).Text("MFD 12"))
          .Word(0);
  const std::uint32_t failed = Create(*peripheral, ObjectKind::kFailedJob, kFailedJobsObject, 0);

  // Oldest first: five finished jobs, one running and one not started
  // between them, and one finished job on the other device.
  std::vector<std::uint32_t> finished;
  std::uint32_t running = 0;
  std::uint32_t unstarted = 0;
  for (const std::uint32_t state : {1u, 2u, 3u, 4u, 0u, 1u, 1u}) {
    const std::uint32_t job = Create(*peripheral, ObjectKind::kJob, device, 1);
    if (state == 0) {
      unstarted = job;
      continue;
    }
    ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(job, 1001, 0, state)).status, Status::kOk);
    if (state == 3) {
      running = job;
    } else {
      finished.push_back(job);
    }
  }
  const std::uint32_t otherJob = Create(*peripheral, ObjectKind::kJob, other, 1);
  ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(otherJob, 1001, 0, 4)).status, Status::kOk);

  EXPECT_TRUE(GoneSoon(*peripheral, finished[1]));
  EXPECT_FALSE(Exists(*peripheral, finished[0]));
  for (const std::uint32_t kept : {finished[2], finished[3], finished[4], running, unstarted, otherJob, failed}) {
    EXPECT_TRUE(Exists(*peripheral, kept)) << "object " << kept;
  }
}

// With an age limit of a second, a finished job goes a second or so after
// the housekeeping first saw it finished, however few there are.
class HistoryAgeTest : public HistoryTest {
 protected:
  void Configure(DaemonConfig& config) override { config.limits.jobHistorySeconds = 1; }
};

TEST_F(HistoryAgeTest, FinishedJobsOlderThanTheLimitGoEvenUnderTheCount) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  const std::uint32_t device =
      peripheral->Call(Command::kAttachDevice, Payload().U32(11).Bytes(std::vector<std::uint8_t>(16)).Text("MFD 11"))
          .Word(0);
  const std::uint32_t done = Create(*peripheral, ObjectKind::kJob, device, 1);
  const std::uint32_t running = Create(*peripheral, ObjectKind::kJob, device, 1);
  ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(done, 1001, 0, 1)).status, Status::kOk);
  ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(running, 1001, 0, 3)).status, Status::kOk);
  EXPECT_TRUE(GoneSoon(*peripheral, done));
  EXPECT_TRUE(Exists(*peripheral, running));
}

}  // namespace
}  // namespace jobd::test
