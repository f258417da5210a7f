// Sessions, the connected-applications count, event registrations with
// their coalescing and initial server event, and the limits on sessions,
// registrations, sets and queued events.
#include <gtest/gtest.h>

#include <algorithm>

#include "daemon_fixture.h"

namespace jobd::test {
namespace {

// A decoded poll reply. The status is kept beside the events because a poll that reports lost
// events still delivers those that are left.
struct Polled {
  Status status = Status::kOk;
  std::uint32_t dropped = 0;
  std::vector<Event> events;
};

// Polls once and decodes the reply: the dropped count, the number of events, then four words for
// each. Polling takes the events out of the queue, so a test must keep the result; a second call
// returns just what has happened since.
Polled Poll(TestClient& client) {
  const Reply reply = client.Call(Command::kPollEvents);
  Polled polled;
  polled.status = reply.status;
  WireReader in = reply.Reader();
  polled.dropped = in.U32();
  const std::uint16_t count = in.U16();
  for (std::uint16_t i = 0; i < count; ++i) {
    Event event;
    event.registration = in.U32();
    event.object = in.U32();
    event.reasons = in.U32();
    event.changes = in.U32();
    polled.events.push_back(event);
  }
  // Bytes left over would mean that the layout read here is not the one sent.
  EXPECT_TRUE(in.Done());
  return polled;
}

// Registers for events and returns the registration's handle, which each event repeats. In these
// tests scope 1 follows the object itself, with set kind 0; scope 2 follows the members of the set
// kind given.
std::uint32_t Register(TestClient& client, std::uint32_t object, std::uint32_t scope, std::uint32_t setKind) {
  const Reply reply = client.Call(Command::kRegisterEvent, Payload().U32(object).U32(scope).U32(setKind));
  EXPECT_EQ(reply.status, Status::kOk) << StatusName(reply.status);
  return reply.Word(0);
}

// The instances of the server's connected-applications attribute set, which
// is also its count.
std::vector<std::uint32_t> ConnectedApplications(TestClient& client) {
  // Each record's instance is the id of a connected application's session, so the list can be
  // compared with the clients' SessionId values.
  const Reply set = client.Call(Command::kEstablishAttrSet, Payload().U32(kServerObject).U32(8).U32(6004));
  EXPECT_EQ(set.status, Status::kOk);
  std::vector<std::uint32_t> instances;
  for (std::uint32_t i = 0; i < set.Word(1); ++i) {
    const Reply record = client.Call(Command::kGetAttribute, Payload().U32(set.Word(0)).U32(i));
    EXPECT_EQ(record.Word(0), kServerObject);
    EXPECT_EQ(record.Word(1), 6004u);
    instances.push_back(record.Word(2));
  }
  // This function is called over and over inside WaitFor; sets left open would pile up against the
  // session's limit.
  client.Call(Command::kReleaseSet, Payload().U32(set.Word(0)));
  return instances;
}

// Attaches a model 10 device with 16 zero port bytes and returns its id. A device is known by its
// name, so tests that want a new one must use a new name.
std::uint32_t Attach(TestClient& client, const std::string& name) {
  return client.Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text(name)).Word(0);
}

// Creates an object named "x" of the given kind in `container` and returns its id. A refusal is
// recorded as a failure but does not stop the test.
std::uint32_t Create(TestClient& client, ObjectKind kind, std::uint32_t container) {
  const Reply reply = client.Call(
      Command::kCreateObject, Payload().U16(static_cast<std::uint16_t>(kind)).U16(0).U32(container).U32(0).Text("x"));
  EXPECT_EQ(reply.status, Status::kOk) << StatusName(reply.status);
  return reply.Word(0);
}

using SessionsTest = DaemonFixture;

// The status server and the tool are logged in throughout and must not appear in the list,
// whichever of them asks.
TEST_F(SessionsTest, CountsExactlyTheConnectedApplications) {
  auto status = LoggedIn(ClientKind::kStatusServer);
  auto tool = LoggedIn(ClientKind::kTool);
  auto first = LoggedIn(ClientKind::kApplication);
  auto second = LoggedIn(ClientKind::kApplication);
  auto third = LoggedIn(ClientKind::kApplication);
  std::vector<std::uint32_t> expected{first->SessionId(), second->SessionId(), third->SessionId()};
  EXPECT_EQ(ConnectedApplications(*status), expected);

  // An application that goes away without a word stops counting.
  second.reset();
  expected.erase(expected.begin() + 1);
  // The daemon learns of a closed connection on its own thread, some time after the reset, so the
  // count has to be waited for.
  EXPECT_TRUE(WaitFor([&] { return ConnectedApplications(*status) == expected; }));

  // One that logs out too; it counts again when it logs in again.
  ASSERT_EQ(first->Call(Command::kLogout).status, Status::kOk);
  // No waiting here: the logout was a request with an answer, and the count must be right once
  // that answer is in.
  EXPECT_EQ(ConnectedApplications(*status), (std::vector<std::uint32_t>{third->SessionId()}));
  ASSERT_NE(first->Login(ClientKind::kApplication), 0u);
  auto anotherStatusServer = LoggedIn(ClientKind::kStatusServer);
  // The third application and the first, logged in again. The additional status server does not
  // raise the number.
  EXPECT_EQ(ConnectedApplications(*tool).size(), 2u);
}

TEST_F(SessionsTest, ServerEventsCoalesceBetweenPollsAfterOneInitialEvent) {
  auto status = LoggedIn(ClientKind::kStatusServer);
  const std::uint32_t registration = Register(*status, kServerObject, 1, 0);

  const Polled initial = Poll(*status);
  ASSERT_EQ(initial.events.size(), 1u);
  EXPECT_EQ(initial.events[0].registration, registration);
  EXPECT_EQ(initial.events[0].object, kServerObject);
  EXPECT_EQ(initial.events[0].reasons, std::uint32_t{kReasonInitial});
  // The initial event comes once for a registration; it is not repeated while nothing happens.
  EXPECT_TRUE(Poll(*status).events.empty());

  auto tool = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*tool, "MFD 11");
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt16(kServerObject, 6008, 1)).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt16(kServerObject, 6008, 2)).status, Status::kOk);
  // Neither the same shutdown state again nor other server data is news for the server's registrations.
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt16(kServerObject, 6008, 2)).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(kServerObject, 11102, 0, 1)).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kDetachDevice, Payload().U32(device)).status, Status::kOk);

  const Polled changes = Poll(*status);
  ASSERT_EQ(changes.events.size(), 1u);
  // Five changes in one event: the tool's login, the attached device, shutdown state 1, shutdown
  // state 2 and the detached device. The repeated state 2 and item 11102 are not counted. The
  // state changed twice but gives one reason bit, so changes can exceed the number of reasons.
  EXPECT_EQ(changes.events[0].changes, 5u);
  EXPECT_EQ(changes.events[0].reasons,
            std::uint32_t{kReasonSessionConnected | kReasonDeviceAttached | kReasonShutdownState | kReasonDeviceGone});
  EXPECT_TRUE(Poll(*status).events.empty());

  tool.reset();
  // Each try takes the events it finds, so the condition has to be checked on the same poll that
  // receives the event. Tries that come too early find no event and are repeated.
  EXPECT_TRUE(WaitFor([&] {
    const Polled left = Poll(*status);
    return left.events.size() == 1 && left.events[0].reasons == kReasonSessionLeft;
  }));
}

TEST_F(SessionsTest, ObjectsTellTheirRegistrationsOfChanges) {
  auto status = LoggedIn(ClientKind::kStatusServer);
  auto tool = LoggedIn(ClientKind::kTool);
  // The failed jobs' object is a well-known one that is there after initialising, so this must
  // precede the registration on it.
  ASSERT_EQ(tool->Call(Command::kInitDb).status, Status::kOk);
  const std::uint32_t device = Attach(*tool, "MFD 12");
  const std::uint32_t onDevice = Register(*status, device, 1, 0);
  const std::uint32_t onFailed = Register(*status, kFailedJobsObject, 2, 3);
  // Unlike a registration on the server object, these two start with no initial event.
  EXPECT_TRUE(Poll(*status).events.empty());

  // Three condition changes of the device before the next poll: one event.
  for (std::uint32_t bits : {1u, 0x40u, 0u}) {
    // The values 1, 0x40 and 0 each differ from the one before, which makes three changes. They
    // still end in one event, though the last value has no bit set.
    ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(device, 1036, 0, bits)).status, Status::kOk);
  }
  // A failed job arrives, then is looked at.
  const std::uint32_t failed = Create(*tool, ObjectKind::kFailedJob, kFailedJobsObject);
  EXPECT_EQ(tool->Call(Command::kCountUnexamined, Payload().U32(kFailedJobsObject)).Word(0), 1u);
  ASSERT_EQ(tool->Call(Command::kSetExamined, Payload().U32(failed).U8(1)).status, Status::kOk);
  EXPECT_EQ(tool->Call(Command::kCountUnexamined, Payload().U32(kFailedJobsObject)).Word(0), 0u);

  const Polled polled = Poll(*status);
  // One event for each registration, the device's first because it was pending first.
  ASSERT_EQ(polled.events.size(), 2u);
  EXPECT_EQ(polled.events[0].registration, onDevice);
  EXPECT_EQ(polled.events[0].changes, 3u);
  EXPECT_EQ(polled.events[1].registration, onFailed);
  // The arrival and the examining are merged, and the event carries the reasons of both.
  EXPECT_EQ(polled.events[1].reasons, std::uint32_t{kReasonMemberAdded | kReasonMemberChanged});

  // After unregistering, the device's changes reach no one.
  ASSERT_EQ(status->Call(Command::kUnregisterEvent, Payload().U32(onDevice)).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(device, 1036, 0, 2)).status, Status::kOk);
  EXPECT_TRUE(Poll(*status).events.empty());
}

TEST_F(SessionsTest, TheInBoxRecordShowsUnexaminedFaxes) {
  auto client = Connect();
  // HelloLogin returns the user's id, needed to ask for that user's folder; 0 would mean a failed
  // login.
  const std::uint32_t user = client->HelloLogin(ClientKind::kStatusServer);
  const std::uint32_t inbox = client->Call(Command::kGetUserFolder, Payload().U32(user).U32(2)).Word(0);
  ASSERT_NE(inbox, 0u);
  const std::uint32_t registration = Register(*client, inbox, 1, 0);
  // Reads the 16-bit word at offset 120 of the folder record. A record that is not 124 bytes long
  // gives 0xFFFF, which matches neither of the values expected below, so the word is never read
  // past the end.
  auto newFaxesWord = [&] {
    const Reply record = client->Call(Command::kReadFolder, Payload().U32(inbox));
    EXPECT_EQ(record.payload.size(), 124u);
    return record.payload.size() == 124 ? LoadU16(&record.payload[120]) : 0xFFFF;
  };
  EXPECT_EQ(newFaxesWord(), 0u);
  const std::uint32_t fax = Create(*client, ObjectKind::kFax, inbox);
  EXPECT_EQ(newFaxesWord(), 1u);
  ASSERT_EQ(client->Call(Command::kSetExamined, Payload().U32(fax).U8(1)).status, Status::kOk);
  EXPECT_EQ(newFaxesWord(), 0u);
  const Polled polled = Poll(*client);
  ASSERT_EQ(polled.events.size(), 1u);
  EXPECT_EQ(polled.events[0].registration, registration);
  // The new fax and its examining are one change each. Reading the record in between adds none.
  EXPECT_EQ(polled.events[0].changes, 2u);
}

TEST_F(SessionsTest, AnEmptyDatabaseShowsUntilItIsInitialised) {
  auto client = LoggedIn(ClientKind::kStatusServer);
  const std::uint32_t root = client->Call(Command::kGetWellKnownId, Payload().U32(0)).Word(0);
  // Opens set kind 5 over the root for its member count and releases it at once, so repeated calls
  // hold no sets. 0xFFFFFFFF stands for a failed call and cannot be mistaken for an empty set.
  auto baseCount = [&] {
    const Reply set = client->Call(Command::kEstablishSet, Payload().U32(5).U32(root));
    client->Call(Command::kReleaseSet, Payload().U32(set.Word(0)));
    return set.status == Status::kOk ? set.Word(1) : 0xFFFFFFFF;
  };
  EXPECT_EQ(baseCount(), 0u);
  // Id 0, the root, was answered before initialising; id 21 has its own status until then, so a
  // client can tell an empty database from a wrong id.
  EXPECT_EQ(client->Call(Command::kGetWellKnownId, Payload().U32(21)).status, Status::kNotInitialized);
  EXPECT_EQ(client->Call(Command::kInitDb).status, Status::kOk);
  EXPECT_EQ(baseCount(), 2u);
  EXPECT_EQ(client->Call(Command::kGetWellKnownId, Payload().U32(21)).Word(0), kFailedJobsObject);
  // Initialising again changes nothing; the shutdown state starts at 0.
  EXPECT_EQ(client->Call(Command::kInitDb).Word(0), 2u);
  // Never written in this test, yet answered: the server has a starting value for this item. It is
  // read as type 2 with 2 bytes, the form in which the other tests write it.
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, 6008, 0, 2, 2))), 0u);
}

// A status server that logs in while no other is logged in begins a new run:
// the last run's shutdown state goes back to 0 (an event); a second status
// server, or any other client, leaves a close under way alone.
TEST_F(SessionsTest, TheFirstStatusServerOfARunClearsTheLastRunsShutdownState) {
  auto tool = LoggedIn(ClientKind::kTool);
  ASSERT_EQ(tool->Call(Command::kInitDb).status, Status::kOk);
  auto shutdownState = [&] { return ReadValue(tool->Call(Command::kReadItems, ReadOne(kServerObject, 6008, 0, 2, 2))); };
  // State 3 plays the part of what an earlier run left behind; it must survive the application's
  // login below.
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt16(kServerObject, 6008, 3)).status, Status::kOk);
  auto application = LoggedIn(ClientKind::kApplication);
  EXPECT_EQ(shutdownState(), 3u);

  const std::uint32_t registration = Register(*tool, kServerObject, 1, 0);
  // Takes the initial event away, so the next poll shows just what the status server's login
  // caused.
  Poll(*tool);
  auto first = LoggedIn(ClientKind::kStatusServer);
  EXPECT_EQ(shutdownState(), 0u);
  const Polled polled = Poll(*tool);
  ASSERT_EQ(polled.events.size(), 1u);
  EXPECT_EQ(polled.events[0].registration, registration);
  // Tests the one bit instead of the whole word, because the login itself is also a change of the
  // server and shares this event.
  EXPECT_NE(polled.events[0].reasons & kReasonShutdownState, 0u);

  ASSERT_EQ(first->Call(Command::kWriteItems, WriteInt16(kServerObject, 6008, 1)).status, Status::kOk);
  // The first status server is still logged in, so this login begins no new run and the state
  // stays 1.
  auto second = LoggedIn(ClientKind::kStatusServer);
  EXPECT_EQ(shutdownState(), 1u);
}

// Limits low enough for a few calls to reach. Those named for a user are shared by all sessions of
// that user, and the clients of one test count as the same user; the others apply to the daemon or
// to one session.
class LimitsTest : public DaemonFixture {
 protected:
  void Configure(DaemonConfig& config) override {
    config.limits.maxSessions = 3;
    config.limits.maxRegistrationsPerSession = 2;
    config.limits.maxOpenSets = 2;
    config.limits.maxQueuedEvents = 2;
    config.limits.maxSetBytesPerUser = 40;
    config.limits.maxStringsPerUser = 2;
    config.limits.maxStringBytesPerUser = 10;
    config.limits.maxItemBytesPerUser = 16;
  }
};

TEST_F(LimitsTest, SessionsBeyondTheLimitAreRefusedAndOthersGoOn) {
  auto first = LoggedIn(ClientKind::kApplication);
  auto second = LoggedIn(ClientKind::kApplication);
  auto third = Connect();
  // This client greets but never logs in, and still takes the third and last place.
  ASSERT_EQ(third->Hello().status, Status::kOk);
  auto fourth = Connect();
  EXPECT_EQ(fourth->Hello().status, Status::kTooManySessions);
  // The refused connection gets its answer first and is then closed by the daemon.
  EXPECT_TRUE(fourth->WaitClosed());
  // Any answer would do to show that the first session is still served; with no device attached,
  // this is the one to expect.
  EXPECT_EQ(first->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  // A place freed is a place to take.
  second.reset();
  // A refused connection is closed, so each try needs a new one. The place becomes free when the
  // daemon notices that the second client has gone.
  EXPECT_TRUE(WaitFor([&] {
    auto fifth = Connect();
    return fifth->Hello().status == Status::kOk;
  }));
}

TEST_F(LimitsTest, RegistrationsAndSetsHaveTheirLimits) {
  auto client = LoggedIn(ClientKind::kTool);
  Register(*client, kServerObject, 1, 0);
  const std::uint32_t second = Register(*client, kServerObject, 2, 4);
  EXPECT_EQ(client->Call(Command::kRegisterEvent, Payload().U32(kServerObject).U32(1).U32(0)).status,
            Status::kTooManyRegistrations);
  // Unregistering gives the place back, so the registration after it fits under the limit of 2
  // again.
  ASSERT_EQ(client->Call(Command::kUnregisterEvent, Payload().U32(second)).status, Status::kOk);
  Register(*client, kServerObject, 1, 0);

  const auto users = Payload().U32(7).U32(kServerObject);
  const std::uint32_t firstSet = client->Call(Command::kEstablishSet, users).Word(0);
  ASSERT_EQ(client->Call(Command::kEstablishSet, users).status, Status::kOk);
  // The same set asked for three times counts three times; sets are not shared between requests.
  EXPECT_EQ(client->Call(Command::kEstablishSet, users).status, Status::kTooManySets);
  ASSERT_EQ(client->Call(Command::kReleaseSet, Payload().U32(firstSet)).status, Status::kOk);
  EXPECT_EQ(client->Call(Command::kEstablishSet, users).status, Status::kOk);
}

TEST_F(LimitsTest, TheOpenSetsOfOneUsersSessionsTogetherHaveAQuota) {
  auto first = LoggedIn(ClientKind::kTool);
  auto second = LoggedIn(ClientKind::kTool);
  const std::uint32_t device =
      first->Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD")).Word(0);
  for (int job = 0; job < 6; ++job) {
    ASSERT_EQ(first->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(1).Text("")).status,
              Status::kOk);
  }
  // 6 members of 4 bytes each; the quota is 40 bytes for the user's sessions together.
  const auto jobs = Payload().U32(6).U32(device);
  const auto firstSet = first->Call(Command::kEstablishSet, jobs);
  ASSERT_EQ(firstSet.status, Status::kOk);
  // One jobs set takes 24 of the 40 bytes. A second would make 48, so it is refused although this
  // session has no set open; the smaller set after it fits into the 16 bytes left.
  EXPECT_EQ(second->Call(Command::kEstablishSet, jobs).status, Status::kSetQuotaExceeded);
  EXPECT_EQ(second->Call(Command::kEstablishSet, Payload().U32(7).U32(kServerObject)).status, Status::kOk);
  ASSERT_EQ(first->Call(Command::kReleaseSet, Payload().U32(firstSet.Word(0))).status, Status::kOk);
  // With the first set released, 24 bytes fit again beside the small set that the second session
  // still holds.
  EXPECT_EQ(second->Call(Command::kEstablishSet, jobs).status, Status::kOk);
}

TEST_F(LimitsTest, TheResourceStringsOfOneUserHaveAQuota) {
  auto client = LoggedIn(ClientKind::kTool);
  auto other = LoggedIn(ClientKind::kApplication);
  const auto write = [](TestClient& writer, std::uint32_t number, const char* text) {
    return writer.Call(Command::kWriteString, Payload().U32(number).Text(text)).status;
  };
  // 2 strings and 10 bytes for the user, whichever session writes.
  ASSERT_EQ(write(*client, 1, "abc"), Status::kOk);
  ASSERT_EQ(write(*other, 2, "def"), Status::kOk);
  // Refused for the number of strings: with 7 bytes in all it would have kept within the 10.
  EXPECT_EQ(write(*client, 3, "x"), Status::kValueQuotaExceeded);
  // Overwriting charges the new length in place of the old: 3 bytes of "abc" and 7 here make
  // exactly 10. The next write would make 11 and is refused, and the read after it shows that the
  // refused write left the old text.
  EXPECT_EQ(write(*client, 2, "defghij"), Status::kOk);
  EXPECT_EQ(write(*client, 2, "defghijk"), Status::kValueQuotaExceeded);
  const auto read = client->Call(Command::kReadString, Payload().U32(2));
  ASSERT_EQ(read.status, Status::kOk);
  EXPECT_EQ(read.Reader().Text(64), "defghij");
  EXPECT_EQ(client->Call(Command::kReadString, Payload().U32(3)).status, Status::kItemNotFound);
}

TEST_F(LimitsTest, TheItemValuesOfOneUserHaveAQuota) {
  auto client = LoggedIn(ClientKind::kTool);
  auto other = LoggedIn(ClientKind::kApplication);
  const auto write = [](TestClient& writer, std::uint32_t item) {
    return writer.Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, item));
  };
  // 16 bytes for the user, whichever session writes: four 32-bit values.
  for (std::uint32_t item = 3001; item <= 3004; ++item) {
    // Even items are written by one session and odd ones by the other, so the quota is used up by
    // both together.
    ASSERT_EQ(write(item % 2 == 0 ? *client : *other, item).status, Status::kOk) << item;
  }
  const Reply refused = write(*client, 3005);
  EXPECT_EQ(refused.status, Status::kItemQuotaExceeded);
  ASSERT_EQ(refused.payload.size(), 2u);
  EXPECT_EQ(LoadU16(&refused.payload[0]), 0xFFFFu);
  // Changing bits of an item that does not exist yet would create a 4-byte value, so the quota
  // applies to this command as well.
  EXPECT_EQ(client->Call(Command::kChangeBits, Payload().U32(kServerObject).U32(3006).U32(0).U32(1).U32(0)).status,
            Status::kItemQuotaExceeded);
  EXPECT_EQ(client->Call(Command::kReadItems, ReadOne(kServerObject, 3005, 0, 3, 4)).status, Status::kItemNotFound);
  // Writing over a value costs nothing more; a deleted value frees its room.
  EXPECT_EQ(write(*other, 3002).status, Status::kOk);
  // Item 3001 was written by the other session; its 4 bytes return to the user's quota, and this
  // session can use them for 3005.
  ASSERT_EQ(client->Call(Command::kDeleteItem, Payload().U32(kServerObject).U32(3001).U32(0)).status, Status::kOk);
  EXPECT_EQ(write(*client, 3005).status, Status::kOk);
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, 3005, 0, 3, 4))), 3005u);
  // What the server writes itself for a device is charged to no one.
  EXPECT_EQ(client->Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD"))
                .status,
            Status::kOk);
}

// Separate from LimitsTest because the test needs three registrations in one session, and that
// fixture allows two.
class SmallQueueTest : public DaemonFixture {
 protected:
  void Configure(DaemonConfig& config) override { config.limits.maxQueuedEvents = 2; }
};

TEST_F(SmallQueueTest, AFullEventQueueLosesItsOldestEventVisibly) {
  auto tool = LoggedIn(ClientKind::kTool);
  auto watcher = LoggedIn(ClientKind::kApplication);
  const std::uint32_t device = Attach(*tool, "MFD 13");
  const std::uint32_t firstJob = Create(*tool, ObjectKind::kJob, device);
  const std::uint32_t secondJob = Create(*tool, ObjectKind::kJob, device);
  Register(*watcher, device, 1, 0);
  // The device's own handle is not kept: its event is the one expected to be lost, so the test
  // needs just these two.
  const std::uint32_t onFirst = Register(*watcher, firstJob, 1, 0);
  const std::uint32_t onSecond = Register(*watcher, secondJob, 1, 0);

  // A change of the device coalesces with its pending event; the third
  // object's event does not fit, and the device's, the oldest, goes.
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(device, 1033, 0, 1)).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(device, 1033, 0, 0)).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(firstJob, 1005, 0, 1)).status, Status::kOk);
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(secondJob, 1005, 0, 1)).status, Status::kOk);
  const Polled polled = Poll(*watcher);
  EXPECT_EQ(polled.status, Status::kEventsDropped);
  // Counts lost events, not changes: the device's event held two changes and is counted once.
  EXPECT_EQ(polled.dropped, 1u);
  ASSERT_EQ(polled.events.size(), 2u);
  EXPECT_EQ(polled.events[0].registration, onFirst);
  EXPECT_EQ(polled.events[1].registration, onSecond);

  // The loss is reported once.
  ASSERT_EQ(tool->Call(Command::kWriteItems, WriteInt32(device, 1033, 0, 2)).status, Status::kOk);
  // The poll above cleared the loss, so the status is kOk again and the device's registration goes
  // on delivering events.
  const Polled next = Poll(*watcher);
  EXPECT_EQ(next.status, Status::kOk);
  EXPECT_EQ(next.events.size(), 1u);
}

}  // namespace
}  // namespace jobd::test
