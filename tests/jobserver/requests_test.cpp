// Requests and the statuses they get, as a table: each case runs against a
// daemon holding an initialised database, the tool user's InBox, and an
// attached device with a model and a job.
#include <gtest/gtest.h>

#include <functional>

#include "daemon_fixture.h"

namespace jobd::test {
namespace {

// Ids the daemon hands out while RequestTest::SetUp prepares a case. They are known only at run
// time, so the table cannot hold them and its payload builders take them as an argument instead.
// Zero means not set.
struct Ids {
  std::uint32_t user = 0;
  std::uint32_t inbox = 0;
  std::uint32_t device = 0;
  std::uint32_t job = 0;
};

// One row of the table: what to send and the status it must bring. Adding a row to kCases is
// enough to get a new test, since the suite below is instantiated from the whole array.
struct RequestCase {
  // Passed through CaseName to become part of the test's name. gtest wants those names unique
  // within a suite, so two rows must not share one.
  const char* name;
  // Kept as the raw wire number, not as a Command, so that a row can also send a number such as
  // 999 that must come back as kUnknownCommand.
  std::uint16_t command;
  // A function and not ready bytes: the table is built before any daemon has given out an id, so
  // the bytes are put together only when the case runs.
  std::function<std::vector<std::uint8_t>(const Ids&)> payload;
  Status expected;
};

constexpr std::uint32_t kFailedJobs = kFailedJobsObject;

// Payload builder for requests without a body. It takes the ids only to fit the signature of
// RequestCase::payload.
std::vector<std::uint8_t> None(const Ids&) { return {}; }

// Many rows stand beside a partner that differs in one field, so that the status can be put down
// to that field. Item 1045 read as type 3 with size 4 gets kOk, with size 2 kSizeMismatch, and as
// type 4 kTypeMismatch. A text may be cut to a small size (item 1014 with size 2 gets kOk), while
// the type 5 record is answered for size 16 and refused for 12. SetUp runs anew for every row, so
// a row that deletes the job takes away only its own.
const RequestCase kCases[] = {
    {"well-known failed jobs", ToWire(Command::kGetWellKnownId), [](const Ids&) { return Payload().U32(21).Get(); },
     Status::kOk},
    {"unknown well-known id", ToWire(Command::kGetWellKnownId), [](const Ids&) { return Payload().U32(7).Get(); },
     Status::kNotFound},
    {"device id", ToWire(Command::kGetDeviceId), None, Status::kOk},
    {"device id with a stray byte", ToWire(Command::kGetDeviceId), [](const Ids&) { return Payload().U8(0).Get(); },
     Status::kBadArgument},
    {"attached device is there", ToWire(Command::kCheckDevice),
     [](const Ids& ids) { return Payload().U32(ids.device).Get(); }, Status::kOk},
    {"unknown device is absent", ToWire(Command::kCheckDevice), [](const Ids&) { return Payload().U32(4242).Get(); },
     Status::kDeviceAbsent},
    {"model as int32", ToWire(Command::kReadItems), [](const Ids& ids) { return ReadOne(ids.device, 1045, 0, 3, 4); },
     Status::kOk},
    {"item never written", ToWire(Command::kReadItems),
     [](const Ids& ids) { return ReadOne(ids.device, 1033, 0, 3, 4); }, Status::kItemNotFound},
    {"model read as text", ToWire(Command::kReadItems),
     [](const Ids& ids) { return ReadOne(ids.device, 1045, 0, 4, 22); }, Status::kTypeMismatch},
    {"model read with size 2", ToWire(Command::kReadItems),
     [](const Ids& ids) { return ReadOne(ids.device, 1045, 0, 3, 2); }, Status::kSizeMismatch},
    {"port record with its size", ToWire(Command::kReadItems),
     [](const Ids& ids) { return ReadOne(ids.device, 6504, 0, 5, 16); }, Status::kOk},
    {"port record with another size", ToWire(Command::kReadItems),
     [](const Ids& ids) { return ReadOne(ids.device, 6504, 0, 5, 12); }, Status::kSizeMismatch},
    {"name cut to a small buffer", ToWire(Command::kReadItems),
     [](const Ids& ids) { return ReadOne(ids.device, 1014, 0, 4, 2); }, Status::kOk},
    {"unknown type code", ToWire(Command::kReadItems),
     [](const Ids& ids) { return ReadOne(ids.device, 1045, 0, 9, 4); }, Status::kBadArgument},
    {"unknown object", ToWire(Command::kReadItems), [](const Ids&) { return ReadOne(77777, 1045, 0, 3, 4); },
     Status::kNotFound},
    {"empty read list", ToWire(Command::kReadItems), [](const Ids& ids) { return Payload().U32(ids.job).U16(0).Get(); },
     Status::kBadArgument},
    {"job page as int32", ToWire(Command::kWriteItems), [](const Ids& ids) { return WriteInt32(ids.job, 1005, 0, 3); },
     Status::kOk},
    {"int32 with three bytes", ToWire(Command::kWriteItems),
     [](const Ids& ids) {
       // The two 16-bit numbers are 4 and 3, and exactly three bytes follow. The list therefore
       // ends where the second number says it does, and the answer is kSizeMismatch rather than
       // the kBadArgument that a list of the wrong length gets.
       return Payload().U32(ids.job).U16(1).U32(1005).U32(0).U8(3).U8(0).U16(4).U16(3).U8(1).U8(2).U8(3).Get();
     },
     Status::kSizeMismatch},
    {"bytes beyond the value limit", ToWire(Command::kWriteItems),
     [](const Ids& ids) {
       // Both 16-bit sizes say 5000 and 5000 bytes do follow, so the sizes agree and only the
       // amount is left to refuse. A 4000-byte block of the same type is accepted in
       // robustness_test.cpp, so a change of the limit to a value outside the range from 4000 to
       // 4999 breaks one of the two tests.
       return Payload()
           .U32(ids.job)
           .U16(1)
           .U32(9000)
           .U32(0)
           .U8(5)
           .U8(0)
           .U16(5000)
           .U16(5000)
           .Bytes(std::vector<std::uint8_t>(5000, 1))
           .Get();
     },
     Status::kValueTooLarge},
    {"write list with bytes left over", ToWire(Command::kWriteItems),
     [](const Ids& ids) {
       // The same write gets kOk in "job page as int32", so the refusal here comes from the one
       // extra byte alone: a list must use up its payload exactly.
       auto bytes = WriteInt32(ids.job, 1005, 0, 3);
       bytes.push_back(0);
       return bytes;
     },
     Status::kBadArgument},
    {"change bits of the activity word", ToWire(Command::kChangeBits),
     [](const Ids& ids) { return Payload().U32(ids.device).U32(1033).U32(0).U32(0x08).U32(0x01).Get(); },
     Status::kOk},
    {"change bits of a job's state before it is written", ToWire(Command::kChangeBits),
     [](const Ids& ids) { return Payload().U32(ids.job).U32(1001).U32(0).U32(0x02).U32(0).Get(); }, Status::kOk},
    {"change bits of a text", ToWire(Command::kChangeBits),
     [](const Ids& ids) { return Payload().U32(ids.device).U32(1014).U32(0).U32(0x01).U32(0).Get(); },
     Status::kTypeMismatch},
    {"change bits without the clear mask", ToWire(Command::kChangeBits),
     [](const Ids& ids) { return Payload().U32(ids.device).U32(1033).U32(0).U32(0x01).Get(); }, Status::kBadArgument},
    {"change bits of an unknown object", ToWire(Command::kChangeBits),
     [](const Ids&) { return Payload().U32(77777).U32(1033).U32(0).U32(0x01).U32(0).Get(); }, Status::kNotFound},
    {"delete a never written item", ToWire(Command::kDeleteItem),
     [](const Ids& ids) { return Payload().U32(ids.device).U32(1034).U32(5).Get(); }, Status::kItemNotFound},
    {"own InBox record", ToWire(Command::kReadFolder), [](const Ids& ids) { return Payload().U32(ids.inbox).Get(); },
     Status::kOk},
    {"folder record of a device", ToWire(Command::kReadFolder),
     [](const Ids& ids) { return Payload().U32(ids.device).Get(); }, Status::kNotPermitted},
    {"own InBox by type", ToWire(Command::kGetUserFolder),
     [](const Ids& ids) { return Payload().U32(ids.user).U32(2).Get(); }, Status::kOk},
    {"folder type nobody has", ToWire(Command::kGetUserFolder),
     [](const Ids& ids) { return Payload().U32(ids.user).U32(9).Get(); }, Status::kNotFound},
    {"unexamined failed jobs", ToWire(Command::kCountUnexamined),
     [](const Ids&) { return Payload().U32(kFailedJobs).Get(); }, Status::kOk},
    {"unexamined of a job", ToWire(Command::kCountUnexamined),
     [](const Ids& ids) { return Payload().U32(ids.job).Get(); }, Status::kNotPermitted},
    {"failed jobs set", ToWire(Command::kEstablishSet),
     [](const Ids&) { return Payload().U32(3).U32(kFailedJobs).Get(); }, Status::kOk},
    {"failed jobs set on the server", ToWire(Command::kEstablishSet),
     [](const Ids&) { return Payload().U32(3).U32(kServerObject).Get(); }, Status::kBadSetKind},
    {"cassettes", ToWire(Command::kEstablishAttrSet),
     [](const Ids& ids) { return Payload().U32(ids.device).U32(8).U32(1034).Get(); }, Status::kOk},
    {"attribute set of kind 7", ToWire(Command::kEstablishAttrSet),
     [](const Ids& ids) { return Payload().U32(ids.device).U32(7).U32(1034).Get(); }, Status::kBadSetKind},
    {"attribute of no set", ToWire(Command::kGetAttribute), [](const Ids&) { return Payload().U32(999).U32(0).Get(); },
     Status::kBadHandle},
    {"release no set", ToWire(Command::kReleaseSet), [](const Ids&) { return Payload().U32(999).Get(); },
     Status::kBadHandle},
    {"server events", ToWire(Command::kRegisterEvent),
     [](const Ids&) { return Payload().U32(kServerObject).U32(1).U32(0).Get(); }, Status::kOk},
    {"failed jobs set events", ToWire(Command::kRegisterEvent),
     [](const Ids&) { return Payload().U32(kFailedJobs).U32(2).U32(3).Get(); }, Status::kOk},
    {"set events of a kind the object lacks", ToWire(Command::kRegisterEvent),
     [](const Ids&) { return Payload().U32(kFailedJobs).U32(2).U32(1).Get(); }, Status::kBadSetKind},
    {"unknown scope", ToWire(Command::kRegisterEvent),
     [](const Ids&) { return Payload().U32(kServerObject).U32(3).U32(0).Get(); }, Status::kBadArgument},
    {"events of an unknown object", ToWire(Command::kRegisterEvent),
     [](const Ids&) { return Payload().U32(55555).U32(1).U32(0).Get(); }, Status::kNotFound},
    {"unregister nothing", ToWire(Command::kUnregisterEvent), [](const Ids&) { return Payload().U32(999).Get(); },
     Status::kBadHandle},
    {"job on the device", ToWire(Command::kCreateObject),
     [](const Ids& ids) { return Payload().U16(5).U16(0).U32(ids.device).U32(0).Text("Report").Get(); }, Status::kOk},
    {"fax job on the device", ToWire(Command::kCreateObject),
     [](const Ids& ids) { return Payload().U16(5).U16(0).U32(ids.device).U32(3).Text("Offer").Get(); }, Status::kOk},
    {"job of an unknown kind", ToWire(Command::kCreateObject),
     [](const Ids& ids) { return Payload().U16(5).U16(0).U32(ids.device).U32(4).Text("Offer").Get(); },
     Status::kBadArgument},
    {"job on the failed-jobs object", ToWire(Command::kCreateObject),
     [](const Ids&) { return Payload().U16(5).U16(0).U32(kFailedJobs).U32(0).Text("").Get(); }, Status::kNotPermitted},
    {"a second server", ToWire(Command::kCreateObject),
     [](const Ids&) { return Payload().U16(1).U16(0).U32(kServerObject).U32(0).Text("").Get(); },
     Status::kNotPermitted},
    {"delete the server", ToWire(Command::kDeleteObject), [](const Ids&) { return Payload().U32(kServerObject).Get(); },
     Status::kNotPermitted},
    {"delete the job", ToWire(Command::kDeleteObject), [](const Ids& ids) { return Payload().U32(ids.job).Get(); },
     Status::kOk},
    {"examine a device", ToWire(Command::kSetExamined),
     [](const Ids& ids) { return Payload().U32(ids.device).U8(1).Get(); }, Status::kNotPermitted},
    {"examined mark of 2", ToWire(Command::kSetExamined),
     [](const Ids& ids) { return Payload().U32(ids.job).U8(2).Get(); }, Status::kBadArgument},
    {"string never written", ToWire(Command::kReadString), [](const Ids&) { return Payload().U32(77).Get(); },
     Status::kItemNotFound},
    {"write a string", ToWire(Command::kWriteString), [](const Ids&) { return Payload().U32(5).Text("Orvel").Get(); },
     Status::kOk},
    {"second login", ToWire(Command::kLogin), [](const Ids&) { return Payload().U8(3).U8(0).Text("").Get(); },
     Status::kAlreadyLoggedIn},
    {"second handshake", ToWire(Command::kHello),
     [](const Ids&) { return Payload().U32(kHelloMagic).U16(1).U16(1).Get(); }, Status::kBadState},
    {"challenge on the local socket", ToWire(Command::kAuthStart),
     [](const Ids&) { return Payload().Text("root").Bytes(std::vector<std::uint8_t>(32)).Get(); }, Status::kBadState},
    {"unknown command", 999, None, Status::kUnknownCommand},
    {"fault with an unknown action", ToWire(Command::kFault),
     [](const Ids&) { return Payload().U16(9).U16(0).U8(0).U8(0).U16(0).U32(1).U32(0).Get(); }, Status::kBadArgument},
    {"fault failing with success", ToWire(Command::kFault),
     [](const Ids&) { return Payload().U16(1).U16(40).U8(0).U8(0).U16(0).U32(1).U32(0x10000).Get(); },
     Status::kBadArgument},
};

// Gives each case one logged-in tool connection and the objects its payload may name.
class RequestTest : public DaemonFixture, public ::testing::WithParamInterface<RequestCase> {
 protected:
  // The requests build on one another: the login gives the user, the user and a folder type give
  // the InBox, and the device is the parent of the job. A fatal assertion in here makes gtest skip
  // the test body, so no case runs with a missing user or job.
  void SetUp() override {
    // Overriding SetUp replaces the base version, which gtest then no longer calls by itself, so
    // it has to be called here, before anything connects.
    DaemonFixture::SetUp();
    m_client = Connect();
    // Handshake and login are both done here, which is why the "second handshake" and "second
    // login" rows are refused with kBadState and kAlreadyLoggedIn.
    m_ids.user = m_client->HelloLogin(ClientKind::kTool);
    ASSERT_NE(m_ids.user, 0u);
    ASSERT_EQ(m_client->Call(Command::kInitDb).status, Status::kOk);
    // Folder type 2 is the InBox, the same type that the "own InBox by type" row asks for. The
    // first word of the reply is the folder's id.
    m_ids.inbox = m_client->Call(Command::kGetUserFolder, Payload().U32(m_ids.user).U32(2)).Word(0);
    // Without an attached device kGetDeviceId answers kDeviceAbsent, so the "device id" row and
    // the closing check of every case rest on this call.
    m_ids.device =
        m_client->Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD 10"))
            .Word(0);
    // Object type 5 with the device as parent and job kind 0, the same form as the "job on the
    // device" row. Nothing writes the job's state item 1001 afterwards, and one kChangeBits row
    // relies on that.
    m_ids.job =
        m_client->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(m_ids.device).U32(0).Text("Job")).Word(0);
    ASSERT_NE(m_ids.job, 0u);
  }

  std::unique_ptr<TestClient> m_client;
  Ids m_ids;
};

// Builds the payload from the ids of this run, sends it and compares the status. The request after
// it must get kOk, so a row may neither end the connection nor remove the device; one that does
// belongs in a test of its own.
TEST_P(RequestTest, GetsItsStatus) {
  const RequestCase& c = GetParam();
  const Reply reply = m_client->Call(c.command, c.payload(m_ids));
  // Checked first and fatally, because a reply marked closed carries no answer whose status could
  // be compared.
  ASSERT_FALSE(reply.closed);
  EXPECT_EQ(reply.status, c.expected) << StatusName(reply.status) << " instead of " << StatusName(c.expected);
  // The connection goes on serving after any of them.
  EXPECT_EQ(m_client->Call(Command::kGetDeviceId).status, Status::kOk);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return CaseName(test.param.name); });

using FreshConnectionTest = DaemonFixture;

// Uses the bare fixture, so nothing has been said on these connections yet. The second client goes
// through the stages in order: a handshake alone leads to kNotLoggedIn, and only a login that
// succeeds opens the other commands.
TEST_F(FreshConnectionTest, RefusesWhatComesBeforeTheHandshakeAndLogin) {
  // Anything but HELLO first ends the connection.
  auto early = Connect();
  const Reply refused = early->Call(Command::kGetDeviceId);
  EXPECT_EQ(refused.status, Status::kHandshakeRequired);
  EXPECT_TRUE(early->WaitClosed());

  auto client = Connect();
  ASSERT_EQ(client->Hello().status, Status::kOk);
  EXPECT_EQ(client->Call(Command::kGetDeviceId).status, Status::kNotLoggedIn);
  // Two logins fail here for different reasons, the first for its arguments and the second for the
  // server name. Neither ends the connection, since the login that follows on the same client
  // succeeds.
  EXPECT_EQ(client->Call(Command::kLogin, Payload().U8(0).U8(0).Text("")).status, Status::kBadArgument);
  EXPECT_EQ(client->Call(Command::kLogin, Payload().U8(2).U8(0).Text("Other")).status, Status::kWrongServer);
  // The DDS name matches whatever its letter case.
  EXPECT_NE(client->Login(ClientKind::kStatusServer, "KESTRAVON"), 0u);
  // The request that got kNotLoggedIn before now gets kDeviceAbsent: the login counts, and no
  // device has been attached in this test.
  EXPECT_EQ(client->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
}

TEST_F(FreshConnectionTest, RefusesAnotherProtocolOrVersion) {
  auto stranger = Connect();
  EXPECT_EQ(stranger->Call(Command::kHello, Payload().U32(0x50545448).U16(1).U16(1)).status, Status::kBadArgument);
  EXPECT_TRUE(stranger->WaitClosed());
  auto future = Connect();
  EXPECT_EQ(future->Call(Command::kHello, Payload().U32(kHelloMagic).U16(kProtocolVersion + 1).U16(5)).status,
            Status::kVersionUnsupported);
  EXPECT_TRUE(future->WaitClosed());
}

}  // namespace
}  // namespace jobd::test
