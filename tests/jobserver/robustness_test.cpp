// Broken, truncated and oversized input ends only the connection that sent
// it; a client that does not read its replies holds back only itself; and
// injected faults fail, delay or drop exactly the calls they name.
#include <gtest/gtest.h>

#include <cstring>

#include "daemon_fixture.h"
#include "protocol/faults.h"
#include "protocol/frame.h"

namespace jobd::test {
namespace {

// Bytes sent as they stand, without the client framing them, and the status the daemon must report
// before it closes the connection.
struct BrokenInput {
  const char* name;
  std::vector<std::uint8_t> bytes;
  Status notice;
};

// Leaves out the terminating zero, so only the visible text goes on the wire.
std::vector<std::uint8_t> Text(const char* text) { return std::vector<std::uint8_t>(text, text + std::strlen(text)); }

// A frame starts with a four-byte length, lowest byte first, that counts the eight header bytes
// and the payload but not itself. {9, 0, 1, 0} is 65545, so 65544 is the largest length allowed.
// The text row is refused for the same reason: "GET " read as a length is 542393671. The first
// row's length of 3 cannot even cover the header.
const BrokenInput kBroken[] = {
    {"length below the header", {3, 0, 0, 0, 1, 2, 3}, Status::kBadFrame},
    {"one byte over the size limit", {9, 0, 1, 0}, Status::kFrameTooLarge},
    {"flags on a request", {8, 0, 0, 0, 1, 0, 0, 0, 40, 0, 0, 0x80}, Status::kBadFrame},
    {"text of another protocol", Text("GET / HTTP/1.0\r\n\r\n"), Status::kFrameTooLarge},
};

class BrokenInputTest : public DaemonFixture, public ::testing::WithParamInterface<BrokenInput> {};

// Both clients log in before the bad bytes go out, so the refusal concerns the framing and not a
// missing login.
TEST_P(BrokenInputTest, EndsOnlyTheConnectionThatSentIt) {
  auto good = LoggedIn(ClientKind::kStatusServer);
  auto bad = LoggedIn(ClientKind::kApplication);
  bad->SendRaw(GetParam().bytes);
  const auto notice = bad->Receive();
  ASSERT_TRUE(notice.has_value());
  // The notice has to arrive as a readable frame first; the close is waited for separately below.
  EXPECT_FALSE(notice->closed);
  EXPECT_EQ(notice->status, GetParam().notice) << StatusName(notice->status);
  EXPECT_TRUE(bad->WaitClosed());
  // No device is attached in this test, so kDeviceAbsent is the normal answer and shows that the
  // other connection is still served.
  EXPECT_EQ(good->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  EXPECT_NE(LoggedIn(ClientKind::kTool), nullptr);
  // The application it was counts no longer.
  EXPECT_TRUE(WaitFor([&] {
    // Polled, because the daemon may still be clearing up the session when the client sees the
    // close. The other clients are a status server and a tool, so they do not keep the number
    // above 0.
    return good->Call(Command::kEstablishAttrSet, Payload().U32(kServerObject).U32(8).U32(6004)).Word(1) == 0;
  }));
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenInputTest, ::testing::ValuesIn(kBroken),
                         [](const auto& test) { return CaseName(test.param.name); });

using ServingTest = DaemonFixture;

TEST_F(ServingTest, AHalfSentFrameHoldsUpNoOneElse) {
  auto slow = LoggedIn(ClientKind::kApplication);
  std::vector<std::uint8_t> frame;
  EncodeFrame(frame, FrameHeader{99, ToWire(Command::kGetDeviceId), 0}, {});
  // With no payload the frame is 12 bytes long. Six of them are the whole length and two bytes of
  // the header, so the daemon knows how much is to come but cannot yet act on it.
  slow->SendRaw(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 6));
  auto other = LoggedIn(ClientKind::kTool);
  EXPECT_EQ(other->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  // The rest arrives later and is answered.
  slow->SendRaw(std::vector<std::uint8_t>(frame.begin() + 6, frame.end()));
  const auto reply = slow->Receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, Status::kDeviceAbsent);
  // A client that leaves in the middle of a frame is simply gone.
  slow->SendRaw(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 3));
  slow.reset();
  EXPECT_EQ(other->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
}

TEST_F(ServingTest, AClientThatDoesNotReadGetsEveryReplyInOrderLater) {
  auto reader = LoggedIn(ClientKind::kTool);
  const std::uint32_t device =
      reader->Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD")).Word(0);
  // 4000-byte replies, far more of them than the socket and the daemon's
  // output bound hold.
  const std::vector<std::uint8_t> block(4000, 0x5A);
  ASSERT_EQ(reader
                ->Call(Command::kWriteItems,
                       Payload().U32(device).U16(1).U32(9000).U32(0).U8(5).U8(0).U16(4000).U16(4000).Bytes(block))
                .status,
            Status::kOk);
  constexpr int kRequests = 300;
  for (int i = 0; i < kRequests; ++i) {
    reader->Send(ToWire(Command::kReadItems), ReadOne(device, 9000, 0, 5, 4000));
  }
  auto other = LoggedIn(ClientKind::kStatusServer);
  // Asked while the reader's replies are still waiting, so a daemon stuck on writing to the reader
  // would fail here.
  EXPECT_EQ(other->Call(Command::kGetDeviceId).Word(0), device);
  for (int i = 0; i < kRequests; ++i) {
    const auto reply = reader->Receive();
    ASSERT_TRUE(reply.has_value() && !reply->closed) << "reply " << i;
    ASSERT_EQ(reply->status, Status::kOk);
    // The value comes back whole, behind six bytes that precede it in the payload.
    ASSERT_EQ(reply->payload.size(), 6u + 4000u);
  }
}

// A frame limit so small that the input bound (room for two frames of the
// largest size) is below one TLS record.
class TlsInputBoundTest : public DaemonFixture {
 protected:
  void Configure(DaemonConfig& config) override {
    config.tcpPort = 0;
    config.maxFrameBody = 256;
  }
};

TEST_F(TlsInputBoundTest, RequestsThatTlsReadBeyondTheInputBoundAreAnsweredWithoutFurtherInput) {
  auto client = ConnectTcp();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->Hello().status, Status::kOk);
  // The first record alone passes the bound, so reading stops after it,
  // while the second has already left the socket with it into TLS; then
  // the client sends nothing more and waits.
  std::vector<std::vector<std::uint8_t>> records(2);
  std::uint32_t requestId = 100;
  for (int i = 0; i < 50; ++i) {
    EncodeFrame(records[i < 40 ? 0 : 1], FrameHeader{requestId++, ToWire(Command::kReadItems), 0},
                ReadOne(kServerObject, 6004, 0, 3, 4));
  }
  ASSERT_GT(records[0].size(), 2u * (256u + 4u));
  client->SendRecordsAtOnce(records);
  for (int i = 0; i < 50; ++i) {
    const auto reply = client->Receive();
    ASSERT_TRUE(reply.has_value() && !reply->closed) << "reply " << i;
    EXPECT_EQ(reply->status, Status::kNotLoggedIn) << StatusName(reply->status);
  }
}

// Builds the 16-byte body of a kFault request. What value means depends on the action: the status
// to answer for kFail, the length of the wait for kDelay, and 0 in the kDrop rules here. The zeros
// between kinds and count fill up the layout and must stay.
std::vector<std::uint8_t> FaultRule(FaultAction action, Command command, std::uint8_t kinds, std::uint32_t count,
                                    std::uint32_t value) {
  return Payload()
      .U16(static_cast<std::uint16_t>(action))
      .U16(ToWire(command))
      .U8(kinds)
      .U8(0)
      .U16(0)
      .U32(count)
      .U32(value);
}

// The rule covers two calls. The tool's kGetDeviceId and the status server's kCheckDevice do not
// match it and use up neither, so the status server gets kBusy on its first and second
// kGetDeviceId and the ordinary kDeviceAbsent on its third.
TEST_F(ServingTest, InjectedFailuresHitTheNamedCallsOnly) {
  auto control = LoggedIn(ClientKind::kTool);
  auto status = LoggedIn(ClientKind::kStatusServer);
  ASSERT_EQ(control
                ->Call(Command::kFault, FaultRule(FaultAction::kFail, Command::kGetDeviceId, kFaultStatusServers, 2,
                                                  ToWire(Status::kBusy)))
                .status,
            Status::kOk);
  EXPECT_EQ(control->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  EXPECT_EQ(status->Call(Command::kGetDeviceId).status, Status::kBusy);
  EXPECT_EQ(status->Call(Command::kCheckDevice, Payload().U32(1)).status, Status::kDeviceAbsent);
  EXPECT_EQ(status->Call(Command::kGetDeviceId).status, Status::kBusy);
  EXPECT_EQ(status->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
}

TEST_F(ServingTest, AnInjectedDropClosesOnlyThatConnection) {
  auto control = LoggedIn(ClientKind::kTool);
  auto application = LoggedIn(ClientKind::kApplication);
  auto status = LoggedIn(ClientKind::kStatusServer);
  ASSERT_EQ(control->Call(Command::kFault, FaultRule(FaultAction::kDrop, Command::kReadItems, kFaultApplications, 1, 0))
                .status,
            Status::kOk);
  const Reply dropped = application->Call(Command::kReadItems, ReadOne(kServerObject, 6008, 0, 2, 2));
  EXPECT_TRUE(dropped.closed);
  EXPECT_EQ(status->Call(Command::kReadItems, ReadOne(kServerObject, 6008, 0, 2, 2)).status, Status::kItemNotFound);
}

// The rule names only kCheckDevice, yet the kServerInfo sent behind it has to wait too, because
// answers keep the order of the requests. HasInput must be asked before the delay runs out, so the
// value has to stay well above the time the control call takes.
TEST_F(ServingTest, AnInjectedDelayHoldsBackOneClientWhileOthersAreServed) {
  auto control = LoggedIn(ClientKind::kTool);
  auto status = LoggedIn(ClientKind::kStatusServer);
  ASSERT_EQ(
      control
          ->Call(Command::kFault, FaultRule(FaultAction::kDelay, Command::kCheckDevice, kFaultStatusServers, 1, 1500))
          .status,
      Status::kOk);
  status->Send(ToWire(Command::kCheckDevice), Payload().U32(5));
  status->Send(ToWire(Command::kServerInfo), {});
  EXPECT_EQ(control->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  EXPECT_FALSE(status->HasInput());
  // Both answers come, in the order asked.
  const auto held = status->Receive();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->status, Status::kDeviceAbsent);
  // An empty payload marks this as the answer to kCheckDevice; the one to kServerInfo has a body,
  // and so the order is proved.
  EXPECT_EQ(held->payload.size(), 0u);
  const auto next = status->Receive();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->status, Status::kOk);
  EXPECT_FALSE(next->payload.empty());
}

// Turns fault injection off in the daemon's configuration; the tests above need it on.
class NoFaultsTest : public DaemonFixture {
 protected:
  void Configure(DaemonConfig& config) override { config.testFaults = false; }
};

// A refusal for the setting has its own status, apart from the kBadArgument that a malformed rule
// gets where faults are enabled.
TEST_F(NoFaultsTest, RefusesFaultRules) {
  auto control = LoggedIn(ClientKind::kTool);
  EXPECT_EQ(control->Call(Command::kFault, FaultRule(FaultAction::kDrop, Command::kReadItems, 0, 1, 0)).status,
            Status::kFaultsDisabled);
}

}  // namespace
}  // namespace jobd::test
