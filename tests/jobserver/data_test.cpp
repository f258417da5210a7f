// Data items as the status server and the peripheral use them: a device
// that goes away answers 34 until it comes back, cassette instances form an
// attribute set, a job's items come in one call and answer by the job's
// kind before they are written, bits of the activity word change in place
// without losing another writer's, and texts keep to the sizes they are
// written and read with.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "daemon_fixture.h"

namespace jobd::test {
namespace {

using DataTest = DaemonFixture;

// Attaches a device under `name` and returns the first word of the reply, its object id, without
// checking the status. The 16 port bytes are four little-endian words, 1, 2, 0 and 3; a test that
// reads item 6504 back recognises the second word by its value 2.
std::uint32_t Attach(TestClient& client, const std::string& name, std::uint32_t model) {
  std::vector<std::uint8_t> port{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  return client.Call(Command::kAttachDevice, Payload().U32(model).Bytes(port).Text(name)).Word(0);
}

// Lists the instances of one item by opening an attribute set, reading each record and releasing
// the set again. Word 0 of the opening reply is the set's handle, word 1 its number of records;
// word 2 of a record is the instance.
std::vector<std::uint32_t> Instances(TestClient& client, std::uint32_t device, std::uint32_t item) {
  const Reply set = client.Call(Command::kEstablishAttrSet, Payload().U32(device).U32(8).U32(item));
  std::vector<std::uint32_t> instances;
  for (std::uint32_t i = 0; i < set.Word(1); ++i) {
    instances.push_back(client.Call(Command::kGetAttribute, Payload().U32(set.Word(0)).U32(i)).Word(2));
  }
  // The index equal to the count must be refused. For an empty set this asks for index 0, so the
  // check also covers an item with no instances.
  EXPECT_EQ(client.Call(Command::kGetAttribute, Payload().U32(set.Word(0)).U32(set.Word(1))).status,
            Status::kIndexOutOfRange);
  client.Call(Command::kReleaseSet, Payload().U32(set.Word(0)));
  return instances;
}

// Two sessions look at one device: the peripheral attaches and detaches it, and the status server
// must see the absence on its own connection, for reads and writes alike.
TEST_F(DataTest, ADeviceThatGoesAwayAnswers34UntilItComesBack) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  auto status = LoggedIn(ClientKind::kStatusServer);
  const std::uint32_t device = Attach(*peripheral, "Kestravon 12", 12);
  // Written before the device goes, so that the read after its return can show that the value
  // outlived the absence.
  ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(device, 1033, 0, 0x01)).status, Status::kOk);
  EXPECT_EQ(status->Call(Command::kGetDeviceId).Word(0), device);

  ASSERT_EQ(peripheral->Call(Command::kDetachDevice, Payload().U32(device)).status, Status::kOk);
  EXPECT_EQ(status->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  EXPECT_EQ(status->Call(Command::kCheckDevice, Payload().U32(device)).status, Status::kDeviceAbsent);
  EXPECT_EQ(status->Call(Command::kReadItems, ReadOne(device, 1045, 0, 3, 4)).status, Status::kDeviceAbsent);
  EXPECT_EQ(status->Call(Command::kWriteItems, WriteInt32(device, 1036, 0, 0)).status, Status::kDeviceAbsent);
  // A second detach is refused as well, even from the session that made the first one.
  EXPECT_EQ(peripheral->Call(Command::kDetachDevice, Payload().U32(device)).status, Status::kDeviceAbsent);

  // Back under its name: the same object, its items kept, the new model written.
  EXPECT_EQ(Attach(*peripheral, "Kestravon 12", 13), device);
  EXPECT_EQ(status->Call(Command::kCheckDevice, Payload().U32(device)).status, Status::kOk);
  EXPECT_EQ(ReadValue(status->Call(Command::kReadItems, ReadOne(device, 1033, 0, 3, 4))), 0x01u);
  // Item 1045 carries the model given at attaching: it was 12 the first time and must now be 13,
  // while item 1033 above keeps its old value.
  EXPECT_EQ(ReadValue(status->Call(Command::kReadItems, ReadOne(device, 1045, 0, 3, 4))), 13u);
  const Reply port = status->Call(Command::kReadItems, ReadOne(device, 6504, 0, 5, 16));
  // A one-item reply is a 4-byte status and a 2-byte length, then the value. The 16 port bytes
  // therefore start at offset 6, and their second word, 2, at offset 10. The size is asserted
  // first because the next line reads at that offset.
  ASSERT_EQ(port.payload.size(), 6u + 16u);
  EXPECT_EQ(LoadU32(&port.payload[6 + 4]), 2u);
}

TEST_F(DataTest, CassetteInstancesFormTheAttributeSet) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*peripheral, "Kestravon 10", 10);
  EXPECT_TRUE(Instances(*peripheral, device, 1034).empty());
  // Written as 2 and then 0, but expected as 0 and 2: the set is ordered by instance, not by time
  // of writing. Instance 1 is left out to show that gaps are not filled.
  for (std::uint32_t instance : {2u, 0u}) {
    ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(device, 1034, instance, 3)).status, Status::kOk);
  }
  EXPECT_EQ(Instances(*peripheral, device, 1034), (std::vector<std::uint32_t>{0, 2}));
  ASSERT_EQ(peripheral->Call(Command::kDeleteItem, Payload().U32(device).U32(1034).U32(0)).status, Status::kOk);
  EXPECT_EQ(Instances(*peripheral, device, 1034), (std::vector<std::uint32_t>{2}));
}

// Reads `count` members of an open set and checks that the set ends exactly there. Unlike
// Instances it does not release the set, so a caller can read the same handle again later.
std::vector<std::uint32_t> Members(TestClient& client, std::uint32_t set, std::uint32_t count) {
  std::vector<std::uint32_t> members;
  for (std::uint32_t i = 0; i < count; ++i) {
    members.push_back(client.Call(Command::kGetSetMember, Payload().U32(set).U32(i)).Word(0));
  }
  EXPECT_EQ(client.Call(Command::kGetSetMember, Payload().U32(set).U32(count)).status, Status::kIndexOutOfRange);
  return members;
}

// A set shows what there was when it was established, whatever changes
// afterwards, until it is released; a set established later shows the changes.
TEST_F(DataTest, ASetKeepsWhatItHeldWhenItWasEstablished) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*peripheral, "Kestravon 10", 10);
  std::vector<std::uint32_t> jobs;
  for (int job = 0; job < 3; ++job) {
    jobs.push_back(
        peripheral->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(1).Text("")).Word(0));
  }
  for (std::uint32_t instance : {0u, 2u}) {
    ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(device, 1034, instance, 3)).status, Status::kOk);
  }
  // Set kind 6 over the device gives its jobs, here the three just made. Both sets must be opened
  // before the changes below, or they would have nothing old to keep.
  const Reply before = peripheral->Call(Command::kEstablishSet, Payload().U32(6).U32(device));
  ASSERT_EQ(before.status, Status::kOk);
  ASSERT_EQ(before.Word(1), 3u);
  const Reply cassettes = peripheral->Call(Command::kEstablishAttrSet, Payload().U32(device).U32(8).U32(1034));
  ASSERT_EQ(cassettes.Word(1), 2u);

  // The middle job goes and a new one comes, so the device has three jobs before and after. The
  // count alone could not tell the old set from a new one; the ids can. The cassettes change the
  // same way, from instances 0 and 2 to 2 and 5.
  ASSERT_EQ(peripheral->Call(Command::kDeleteObject, Payload().U32(jobs[1])).status, Status::kOk);
  const std::uint32_t added =
      peripheral->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(1).Text("")).Word(0);
  ASSERT_EQ(peripheral->Call(Command::kDeleteItem, Payload().U32(device).U32(1034).U32(0)).status, Status::kOk);
  ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(device, 1034, 5, 3)).status, Status::kOk);

  // The list still includes jobs[1], although that object has been deleted by now.
  EXPECT_EQ(Members(*peripheral, before.Word(0), 3), jobs);
  // An attribute record is three words: object, item and instance. Index 1 is still instance 2
  // here; in a set opened now, index 1 would be instance 5.
  const Reply second = peripheral->Call(Command::kGetAttribute, Payload().U32(cassettes.Word(0)).U32(1));
  EXPECT_EQ(second.Word(0), device);
  EXPECT_EQ(second.Word(1), 1034u);
  EXPECT_EQ(second.Word(2), 2u);
  // Instance 0 was deleted above, yet the older set still has it as its first record.
  EXPECT_EQ(peripheral->Call(Command::kGetAttribute, Payload().U32(cassettes.Word(0)).U32(0)).Word(2), 0u);
  const Reply after = peripheral->Call(Command::kEstablishSet, Payload().U32(6).U32(device));
  // The new job comes last, after the two that remain, so the members are in the order in which
  // the jobs were made.
  EXPECT_EQ(Members(*peripheral, after.Word(0), after.Word(1)), (std::vector<std::uint32_t>{jobs[0], jobs[2], added}));
  EXPECT_EQ(Instances(*peripheral, device, 1034), (std::vector<std::uint32_t>{2, 5}));
  // Released, its handle answers no more; the other sets are untouched.
  ASSERT_EQ(peripheral->Call(Command::kReleaseSet, Payload().U32(before.Word(0))).status, Status::kOk);
  EXPECT_EQ(peripheral->Call(Command::kGetSetMember, Payload().U32(before.Word(0)).U32(0)).status, Status::kBadHandle);
  EXPECT_EQ(Members(*peripheral, after.Word(0), 3).back(), added);
}

TEST_F(DataTest, AJobIsReadInOneCall) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*peripheral, "Kestravon 11", 11);
  const std::uint32_t job =
      peripheral->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(1).Text("")).Word(0);
  const std::string name = "Quarterly report for the board";
  // After the object and the number of entries, each entry gives the item, the instance, a type
  // byte, a zero byte, the size, the length of the value and the value itself. Type 3 is used with
  // 4-byte numbers, type 4 with texts. For a text, size and length differ: 48 is the room, 30 the
  // characters sent.
  const auto write = Payload()
                         .U32(job)
                         .U16(4)
                         .U32(1002)
                         .U32(0)
                         .U8(3)
                         .U8(0)
                         .U16(4)
                         .U16(4)
                         .U32(16403)
                         .U32(1005)
                         .U32(0)
                         .U8(3)
                         .U8(0)
                         .U16(4)
                         .U16(4)
                         .U32(3)
                         .U32(1004)
                         .U32(0)
                         .U8(3)
                         .U8(0)
                         .U16(4)
                         .U16(4)
                         .U32(10)
                         .U32(1014)
                         .U32(0)
                         .U8(4)
                         .U8(0)
                         .U16(48)
                         .U16(static_cast<std::uint16_t>(name.size()))
                         .Bytes({name.begin(), name.end()});
  ASSERT_EQ(peripheral->Call(Command::kWriteItems, write).status, Status::kOk);

  // The print monitor's five items, the state not written yet, and an item
  // no print job has: the call fails, and says which entry did.
  auto monitor = LoggedIn(ClientKind::kStatusServer);
  // The count must match the entries added by the loop below. An entry to read has the fields of
  // one to write, without the length and the value.
  auto read = Payload().U32(job).U16(6);
  for (const auto& [item, type, size] :
       {std::tuple{1002u, 3, 4}, {1005u, 3, 4}, {1004u, 3, 4}, {1014u, 4, 48}, {1001u, 3, 4}, {1700u, 4, 64}}) {
    read.U32(item).U32(0).U8(static_cast<std::uint8_t>(type)).U8(0).U16(static_cast<std::uint16_t>(size));
  }
  const Reply reply = monitor->Call(Command::kReadItems, read);
  // The call's status is that of the failing entry, but the payload still carries an answer for
  // each of the six, so a caller must read it even after a failure.
  EXPECT_EQ(reply.status, Status::kItemNotFound);
  WireReader in = reply.Reader();
  std::vector<Status> statuses;
  std::vector<std::uint32_t> values;
  std::string text;
  // Each answer is a 32-bit status, a 16-bit length and that many bytes, in the order asked.
  for (int entry = 0; entry < 6; ++entry) {
    statuses.push_back(static_cast<Status>(in.U32()));
    const auto bytes = in.Bytes(in.U16());
    // The length tells the values apart: 4 bytes are taken for a number, any other non-zero length
    // for the text. The failed entry adds nothing. The job's name must therefore not be four
    // characters long.
    if (bytes.size() == 4) {
      values.push_back(LoadU32(bytes.data()));
    } else if (!bytes.empty()) {
      text.assign(bytes.begin(), bytes.end());
    }
  }
  EXPECT_TRUE(in.Done());
  EXPECT_EQ(statuses, (std::vector<Status>{Status::kOk, Status::kOk, Status::kOk, Status::kOk, Status::kOk,
                                           Status::kItemNotFound}));
  // 16403, 3 and 10 were written; the last 0 is item 1001, which a job of this kind answers before
  // anyone has written it. Item 1700 adds no value.
  EXPECT_EQ(values, (std::vector<std::uint32_t>{16403, 3, 10, 0}));
  EXPECT_EQ(text, name);
}

// Which job items a job answers before anything is written, by the kind it
// was made with: 0 and empty texts for its kind's items, ITEM_NOT_FOUND for
// the others (and for every unwritten item of a device).
struct UnwrittenCase {
  // Printed when a case fails, and handed to CaseName for the name of the test.
  const char* name;
  std::uint32_t kind;                  // CREATE_OBJECT's subtype
  std::vector<std::uint32_t> answers;  // of 1001, 1002, 1004, 1005, 1014, 1700, 3001
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const UnwrittenCase& c, std::ostream* out) { *out << c.name; }

// DaemonFixture is already a testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class UnwrittenJobItemsTest : public DaemonFixture, public ::testing::WithParamInterface<UnwrittenCase> {};

TEST_P(UnwrittenJobItemsTest, AnswerAsTheKindsDictionarySays) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*peripheral, "Kestravon 11", 11);
  const Reply made =
      peripheral->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(GetParam().kind).Text("Job"));
  ASSERT_EQ(made.status, Status::kOk);
  const std::uint32_t job = made.Word(0);
  auto monitor = LoggedIn(ClientKind::kStatusServer);
  // Each item comes with whether it is a text, because the read must name the right type: type 4
  // with 64 bytes of room for a text, type 3 with 4 bytes for a number. A wrong type would give a
  // mismatch instead of the status tested here.
  for (const auto& [item, text] : {std::pair{1001u, false}, {1002u, false}, {1004u, false}, {1005u, false},
                                   {1014u, true}, {1700u, true}, {3001u, false}}) {
    const bool answers = std::ranges::find(GetParam().answers, item) != GetParam().answers.end();
    const Reply reply = monitor->Call(Command::kReadItems, ReadOne(job, item, 0, text ? 4 : 3, text ? 64 : 4));
    ASSERT_EQ(reply.status, answers ? Status::kOk : Status::kItemNotFound) << "item " << item;
    if (answers && text) {
      // Six bytes are the status and the length alone, so the text is present but empty.
      EXPECT_EQ(reply.payload.size(), 6u) << "item " << item << " is not empty";
    } else if (answers) {
      EXPECT_EQ(ReadValue(reply), 0u) << "item " << item;
    }
  }
  // A device's items stay unwritten until the device reports them.
  EXPECT_EQ(monitor->Call(Command::kReadItems, ReadOne(device, 1001, 0, 3, 4)).status, Status::kItemNotFound);
  // Only instance 0, and with its type.
  EXPECT_EQ(monitor->Call(Command::kReadItems, ReadOne(job, 1001, 1, 3, 4)).status, Status::kItemNotFound);
  // The type is checked even though nothing is written: 1001 is a number for this job, so asking
  // for it as a text gives a mismatch, not ITEM_NOT_FOUND.
  EXPECT_EQ(monitor->Call(Command::kReadItems, ReadOne(job, 1001, 0, 4, 64)).status, Status::kTypeMismatch);
  // What is written is read.
  ASSERT_EQ(peripheral->Call(Command::kWriteItems, WriteInt32(job, 1005, 0, 7)).status, Status::kOk);
  // Item 1005 stands in the answers of each kind in the table, so here a written value takes the
  // place of the 0 answered before.
  EXPECT_EQ(ReadValue(monitor->Call(Command::kReadItems, ReadOne(job, 1005, 0, 3, 4))), 7u);
}

// Kinds 0 and 3 answer the same six items; kind 1 lacks 1700, and kind 2 lacks the texts and 1004.
// Item 3001 is in no list, so each case has at least one item that must not be found.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnwrittenJobItemsTest,
    ::testing::Values(UnwrittenCase{"no kind given", 0, {1001, 1002, 1004, 1005, 1014, 1700}},
                      UnwrittenCase{"print", 1, {1001, 1002, 1004, 1005, 1014}},
                      UnwrittenCase{"scan", 2, {1001, 1002, 1005}},
                      UnwrittenCase{"fax or telephone", 3, {1001, 1002, 1004, 1005, 1014, 1700}}),
    [](const auto& test) { return CaseName(test.param.name); });

// The payload of a bit change: object, item, instance 0, then the bits to set before the bits to
// clear. Swapping the last two would compile and reverse the change.
std::vector<std::uint8_t> ChangeBits(std::uint32_t object, std::uint32_t item, std::uint32_t set, std::uint32_t clear) {
  return Payload().U32(object).U32(item).U32(0).U32(set).U32(clear).Get();
}

TEST_F(DataTest, BitsChangeInPlaceAndRaiseTheDevicesEvent) {
  auto peripheral = LoggedIn(ClientKind::kTool);
  auto status = LoggedIn(ClientKind::kStatusServer);
  const std::uint32_t device = Attach(*peripheral, "Kestravon 10", 10);
  ASSERT_EQ(status->Call(Command::kRegisterEvent, Payload().U32(device).U32(1).U32(0)).status, Status::kOk);
  // Empties the queue, because each step below demands exactly one event and a leftover would be
  // merged with or added to the first.
  status->Call(Command::kPollEvents);

  // Steps on the never written activity word: bits to set and to clear, the
  // value before and after.
  struct Step {
    std::uint32_t set, clear, before, after;
  };
  // Each step starts from the value the previous one left, so their order matters. The result is
  // the old word without the cleared bits, plus the set ones: 0x08 with 0x100 set and 0x08 cleared
  // gives 0x100. When a bit is in both masks, setting wins: 0x100 with 0x04 in both gives 0x104.
  for (const Step& step : {Step{0x01, 0, 0, 0x01}, Step{0x08, 0, 0x01, 0x09}, Step{0, 0x01, 0x09, 0x08},
                           Step{0x100, 0x08, 0x08, 0x100}, Step{0x04, 0x04, 0x100, 0x104}, Step{0, 0xFFFF, 0x104, 0}}) {
    const Reply reply = peripheral->Call(Command::kChangeBits, ChangeBits(device, 1033, step.set, step.clear));
    ASSERT_EQ(reply.status, Status::kOk);
    EXPECT_EQ(reply.Word(0), step.before);
    EXPECT_EQ(reply.Word(1), step.after);
    EXPECT_EQ(ReadValue(status->Call(Command::kReadItems, ReadOne(device, 1033, 0, 3, 4))), step.after);
    // Like any write, each change is an event of the device.
    const Reply polled = status->Call(Command::kPollEvents);
    WireReader in = polled.Reader();
    // Skips the count of dropped events that opens a poll reply. The number of events follows, and
    // each event starts with its registration, skipped below, then the object and the reasons.
    in.U32();
    ASSERT_EQ(in.U16(), 1u);
    in.U32();
    EXPECT_EQ(in.U32(), device);
    EXPECT_NE(in.U32() & kReasonItemChanged, 0u);
  }

  // Three refusals with their own statuses: 1014 is a text and has no bits to change, 77777 is no
  // object, and a detached device is absent rather than unknown.
  EXPECT_EQ(peripheral->Call(Command::kChangeBits, ChangeBits(device, 1014, 1, 0)).status, Status::kTypeMismatch);
  EXPECT_EQ(peripheral->Call(Command::kChangeBits, ChangeBits(77777, 1033, 1, 0)).status, Status::kNotFound);
  ASSERT_EQ(peripheral->Call(Command::kDetachDevice, Payload().U32(device)).status, Status::kOk);
  EXPECT_EQ(peripheral->Call(Command::kChangeBits, ChangeBits(device, 1033, 1, 0)).status, Status::kDeviceAbsent);
}

// Clients that each own one bit of the activity word set and clear it over
// and over at the same time; none ever loses its bit to another.
TEST_F(DataTest, ConcurrentBitChangesLoseNoBit) {
  auto setup = LoggedIn(ClientKind::kTool);
  const std::uint32_t device = Attach(*setup, "Kestravon 10", 10);
  constexpr int kClients = 8;
  constexpr int kRounds = 100;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(LoggedIn(ClientKind::kTool));
  }
  // Counted by all the threads at once, hence atomic, and compared with 0 after they have been
  // joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      // Client 0 owns 0x01 and client 7 owns 0x80, so the masks never overlap and each thread can
      // predict its own bit whatever the others do.
      const std::uint32_t bit = 1u << i;
      for (int round = 0; round < kRounds; ++round) {
        const Reply set = clients[i]->Call(Command::kChangeBits, ChangeBits(device, 1033, bit, 0));
        const Reply cleared = clients[i]->Call(Command::kChangeBits, ChangeBits(device, 1033, 0, bit));
        // Nobody else touches this bit: set, it was clear before; cleared, it was set.
        wrong += set.status != Status::kOk || (set.Word(0) & bit) != 0 || (set.Word(1) & bit) == 0;
        wrong += cleared.status != Status::kOk || (cleared.Word(0) & bit) == 0 || (cleared.Word(1) & bit) != 0;
      }
      // Each client leaves its bit set at the end, so the final word must have all eight bits,
      // 255. An update lost between two clients would show there as a missing bit.
      wrong += clients[i]->Call(Command::kChangeBits, ChangeBits(device, 1033, bit, 0)).status != Status::kOk;
    });
  }
  // The threads use locals of this function by reference, so they must end before it does and
  // before the result is read.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ReadValue(setup->Call(Command::kReadItems, ReadOne(device, 1033, 0, 3, 4))), (1u << kClients) - 1);
}

TEST_F(DataTest, TextsKeepToTheirSizes) {
  auto client = LoggedIn(ClientKind::kStatusServer);
  // A prefix of 40 characters written with size 32 keeps 31 of them.
  const std::string prefix(40, 'p');
  // Size and length are both 32 here, so the characters sent fill the whole room. One place is
  // kept for the ending zero, which leaves 31.
  ASSERT_EQ(client
                ->Call(Command::kWriteItems, Payload()
                                                 .U32(kServerObject)
                                                 .U16(1)
                                                 .U32(11006)
                                                 .U32(0)
                                                 .U8(4)
                                                 .U8(0)
                                                 .U16(32)
                                                 .U16(32)
                                                 .Bytes({prefix.begin(), prefix.begin() + 32}))
                .status,
            Status::kOk);
  // Read with far more room than the text needs, so the 31 characters can only come from the cut
  // made when writing.
  const Reply stored = client->Call(Command::kReadItems, ReadOne(kServerObject, 11006, 0, 4, 256));
  EXPECT_EQ(stored.payload.size(), 6u + 31u);
  // A text ends at its first zero; a read into 22 bytes gets 21 characters.
  const std::string withZero = std::string("Kestravon 10 on the second floor") + '\0' + "junk";
  ASSERT_EQ(client
                ->Call(Command::kWriteItems, Payload()
                                                 .U32(kServerObject)
                                                 .U16(1)
                                                 .U32(1014)
                                                 .U32(0)
                                                 .U8(4)
                                                 .U8(0)
                                                 .U16(64)
                                                 .U16(static_cast<std::uint16_t>(withZero.size()))
                                                 .Bytes({withZero.begin(), withZero.end()}))
                .status,
            Status::kOk);
  const Reply name = client->Call(Command::kReadItems, ReadOne(kServerObject, 1014, 0, 4, 22));
  // A text cut to fit the reader's room is still a success; the status does not tell that
  // characters are missing.
  ASSERT_EQ(name.status, Status::kOk);
  EXPECT_EQ(std::string(name.payload.begin() + 6, name.payload.end()), "Kestravon 10 on the s");
  // Resource strings come back as written.
  ASSERT_EQ(client->Call(Command::kWriteString, Payload().U32(6).Text("555-0100")).status, Status::kOk);
  const Reply text = client->Call(Command::kReadString, Payload().U32(6));
  WireReader in = text.Reader();
  EXPECT_EQ(in.Text(100), "555-0100");
}

}  // namespace
}  // namespace jobd::test
