// The device's volatile state ends with the login that wrote it: however a
// session ends (logout, closed connection, a request left unanswered), its
// unfinished jobs end with state 4 and the runner-ended status, the bits it
// set are cleared while those of others stay, and the device it alone held
// attached goes away, with the events of each change. A session may leave
// its state standing instead, and an attachment two sessions made lasts
// while either does.
#include <gtest/gtest.h>

#include <functional>

#include "daemon_fixture.h"

namespace jobd::test {
namespace {

using OwnershipTest = DaemonFixture;

constexpr std::uint32_t kActivity = 1033;
constexpr std::uint32_t kConditions = 1036;

std::uint32_t Attach(TestClient& client) {
  const Reply reply =
      client.Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD"));
  EXPECT_EQ(reply.status, Status::kOk) << StatusName(reply.status);
  return reply.Word(0);
}

std::uint32_t MakeJob(TestClient& client, std::uint32_t device, std::uint32_t state) {
  const std::uint32_t job =
      client.Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(1).Text("job")).Word(0);
  EXPECT_EQ(client.Call(Command::kWriteItems, WriteInt32(job, kItemJobState, 0, state)).status, Status::kOk);
  return job;
}

void SetBits(TestClient& client, std::uint32_t object, std::uint32_t item, std::uint32_t set, std::uint32_t clear = 0) {
  const Reply reply = client.Call(Command::kChangeBits, Payload().U32(object).U32(item).U32(0).U32(set).U32(clear));
  EXPECT_EQ(reply.status, Status::kOk) << StatusName(reply.status);
}

std::uint32_t Read(TestClient& client, std::uint32_t object, std::uint32_t item) {
  return ReadValue(client.Call(Command::kReadItems, ReadOne(object, item, 0, 3, 4)));
}

bool Present(TestClient& client, std::uint32_t device) {
  return client.Call(Command::kCheckDevice, Payload().U32(device)).status == Status::kOk;
}

// The reasons of the events a poll hands out for `object`, together.
std::uint32_t ReasonsFor(TestClient& client, std::uint32_t object) {
  const Reply reply = client.Call(Command::kPollEvents);
  WireReader in = reply.Reader();
  in.U32();
  const std::uint16_t count = in.U16();
  std::uint32_t reasons = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    in.U32();
    const std::uint32_t about = in.U32();
    const std::uint32_t these = in.U32();
    in.U32();
    reasons |= about == object ? these : 0;
  }
  return reasons;
}

struct Ending {
  const char* name;
  std::function<void(std::unique_ptr<TestClient>&)> end;
};

const Ending kEndings[] = {
    {"logout", [](std::unique_ptr<TestClient>& client) { client->Call(Command::kLogout); }},
    {"closed connection", [](std::unique_ptr<TestClient>& client) { client.reset(); }},
    {"closed with a request unanswered",
     [](std::unique_ptr<TestClient>& client) {
       client->Send(ToWire(Command::kReadItems), ReadOne(kServerObject, 1, 0, 3, 4));
       client.reset();
     }},
};

TEST_F(OwnershipTest, WhatASessionWroteEndsWithItHoweverItEnds) {
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.name);
    auto watcher = LoggedIn(ClientKind::kStatusServer);
    auto other = LoggedIn(ClientKind::kTool);
    auto player = LoggedIn(ClientKind::kTool);
    const std::uint32_t device = Attach(*player);
    SetBits(*other, device, kActivity, 0x4);
    const std::uint32_t running = MakeJob(*player, device, 3);
    const std::uint32_t done = MakeJob(*player, device, 1);
    SetBits(*player, device, kActivity, 0x1);
    SetBits(*player, device, kConditions, 0x40);
    ASSERT_EQ(watcher->Call(Command::kRegisterEvent, Payload().U32(device).U32(1).U32(0)).status, Status::kOk);
    watcher->Call(Command::kPollEvents);

    ending.end(player);
    ASSERT_TRUE(WaitFor([&] { return !Present(*watcher, device); }));
    EXPECT_NE(ReasonsFor(*watcher, device) & kReasonDeviceGone, 0u);
    EXPECT_EQ(Read(*watcher, running, kItemJobState), kJobStateEnded);
    EXPECT_EQ(Read(*watcher, running, kItemJobStatus), kJobStatusRunnerEnded);
    EXPECT_EQ(Read(*watcher, done, kItemJobState), 1u);
    // Attached again, the device shows only what living sessions set.
    Attach(*other);
    EXPECT_EQ(Read(*watcher, device, kActivity), 0x4u);
    EXPECT_EQ(Read(*watcher, device, kConditions), 0u);
    SetBits(*other, device, kActivity, 0, 0x4);
    other->Call(Command::kDetachDevice, Payload().U32(device));
  }
}

TEST_F(OwnershipTest, ABitTwoSessionsSetStaysWhileEitherLives) {
  auto first = LoggedIn(ClientKind::kTool);
  auto second = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*first);
  Attach(*second);
  SetBits(*first, device, kActivity, 0x1 | 0x8);
  SetBits(*second, device, kActivity, 0x1);
  first.reset();
  ASSERT_TRUE(WaitFor([&] { return Read(*second, device, kActivity) == 0x1u; }));
  EXPECT_TRUE(Present(*second, device));
}

TEST_F(OwnershipTest, StateLeftStandingOutlivesItsSession) {
  auto watcher = LoggedIn(ClientKind::kStatusServer);
  auto tool = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*tool);
  SetBits(*tool, device, kConditions, 0x40);
  const std::uint32_t job = MakeJob(*tool, device, 3);
  ASSERT_EQ(tool->Call(Command::kLeaveState).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kLogout).status, Status::kOk);
  EXPECT_TRUE(Present(*watcher, device));
  EXPECT_EQ(Read(*watcher, device, kConditions), 0x40u);
  EXPECT_EQ(Read(*watcher, job, kItemJobState), 3u);
}

// A whole value written makes its bits nobody's; the session that last wrote
// a job's unfinished state runs it; a finished job has no runner.
TEST_F(OwnershipTest, WritesDecideWhoOwnsWhat) {
  auto first = LoggedIn(ClientKind::kTool);
  auto second = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*first);
  Attach(*second);
  SetBits(*first, device, kConditions, 0x40);
  ASSERT_EQ(second->Call(Command::kWriteItems, WriteInt32(device, kConditions, 0, 0x41)).status, Status::kOk);
  const std::uint32_t handedOver = MakeJob(*first, device, 3);
  ASSERT_EQ(second->Call(Command::kWriteItems, WriteInt32(handedOver, kItemJobState, 0, 5)).status, Status::kOk);
  const std::uint32_t finished = MakeJob(*first, device, 3);
  ASSERT_EQ(second->Call(Command::kWriteItems, WriteInt32(finished, kItemJobState, 0, 2)).status, Status::kOk);
  ASSERT_EQ(first->Call(Command::kLogout).status, Status::kOk);
  auto later = LoggedIn(ClientKind::kTool);
  EXPECT_EQ(Read(*second, device, kConditions), 0x41u);
  EXPECT_EQ(Read(*second, handedOver, kItemJobState), 5u);
  EXPECT_EQ(Read(*second, finished, kItemJobState), 2u);
  second.reset();
  ASSERT_TRUE(WaitFor([&] { return Read(*later, handedOver, kItemJobState) == kJobStateEnded; }));
  EXPECT_EQ(Read(*later, finished, kItemJobState), 2u);
}

}  // namespace
}  // namespace jobd::test
