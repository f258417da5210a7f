// Data on the server as the status server reads and writes it: device and
// server items with bounded copies, the fax settings and resource strings,
// sets and attribute sets, the device's presence, the InBox record with its
// new-faxes word, failed jobs and the connected-applications count.
#include <array>
#include <cstring>

#include "vrn_fixture.h"

namespace vrn_test {
namespace {

using jobd::ClientKind;
using DataTest = VrnFixture;

// The same object that VrnSetServerData and VrnGetServerData work on without naming it. The tests
// pass this id where a call takes an object, so an item written with VrnSetServerData is found
// again by ReadItems on this id.
constexpr VRNID kServerObject = 0x2000000;

// The sizes of the write and of the read are separate, so a case can store more than its reader
// has room for. The type goes unchanged to both calls.
struct ItemCase {
  const char* description;
  std::uint8_t type;
  std::uint32_t writeSize;
  std::vector<std::uint8_t> written;
  std::uint32_t readSize;
  std::vector<std::uint8_t> expected;  // the bytes the read fills, zero included
};

// The flag picks between two views of a text. A read through the library ends it with a zero,
// while the raw result of a client connection has none: Bytes("9", false) is one byte, Bytes("9",
// true) is two.
std::vector<std::uint8_t> Bytes(const char* text, bool zero) {
  std::vector<std::uint8_t> bytes(text, text + std::strlen(text));
  if (zero) {
    bytes.push_back(0);
  }
  return bytes;
}

class ItemTest : public VrnFixture, public ::testing::WithParamInterface<ItemCase> {};

// The read fills exactly the expected bytes and nothing past its size.
TEST_P(ItemTest, DeviceItemRoundTripIsBounded) {
  const ItemCase& item = GetParam();
  const VRNID device = AttachDevice();
  LoginAsStatusServer();
  // The call is told writeSize bytes, so the vector must really have that many. "Orvel Kestravon"
  // with its zero is 16 bytes and is padded with zeros to 64.
  std::vector<std::uint8_t> value = item.written;
  value.resize(std::max<std::size_t>(value.size(), item.writeSize));
  ASSERT_EQ(VrnSetDeviceData(device, 2001, 0, item.type, item.writeSize, value.data()), 0u);

  // Larger than the biggest readSize, 64, so that buffer[readSize] is still inside the array. The
  // 0xAA fill makes a write past the size visible there.
  std::array<std::uint8_t, 80> buffer;
  buffer.fill(0xAA);
  ASSERT_EQ(VrnGetDeviceData(device, 2001, 0, item.type, item.readSize, buffer.data()), 0u);
  // Only the expected bytes are compared. What a text read leaves between its zero and the end of
  // the reader's size is not pinned down.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + item.expected.size()), item.expected);
  EXPECT_EQ(buffer[item.readSize], 0xAA) << "written past the size";
}

// The two short texts show both bounds. "Printing" read with size 5 leaves room for four letters
// and the zero, giving "Prin". Six bytes written as "Fax", a zero and "yz" come back as "Fax",
// since a text ends at its first zero whatever size the writer gave.
const ItemCase kItems[] = {
    {"16-bit integer", 2, 2, {0x34, 0x12}, 2, {0x34, 0x12}},
    {"32-bit integer", 3, 4, {0xEF, 0xBE, 0xAD, 0xDE}, 4, {0xEF, 0xBE, 0xAD, 0xDE}},
    {"text", 4, 64, Bytes("Orvel Kestravon", true), 64, Bytes("Orvel Kestravon", true)},
    {"text cut to the reader's size", 4, 64, Bytes("Printing", true), 5, Bytes("Prin", true)},
    {"text written up to its zero", 4, 6, {'F', 'a', 'x', 0, 'y', 'z'}, 22, Bytes("Fax", true)},
    {"bytes", 5, 16, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}, 16, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ItemTest, ::testing::ValuesIn(kItems),
                         [](const auto& testCase) { return CaseName(testCase.param.description); });

TEST_F(DataTest, FailedReadsLeaveTheBufferAlone) {
  const VRNID device = AttachDevice();
  LoginAsStatusServer();
  // Item 2002 is stored at instance 1, and the later reads must name both numbers. Nothing is
  // stored under 2003, so that read gets 15, while 2002 read as a text exists and gets 16 for its
  // type.
  std::uint32_t value = 7;
  ASSERT_EQ(VrnSetDeviceData(device, 2002, 1, 3, 4, &value), 0u);
  std::uint32_t read = 0xAAAAAAAA;
  EXPECT_EQ(VrnGetDeviceData(device, 2003, 0, 3, 4, &read), 15u) << "never written";
  EXPECT_EQ(VrnGetDeviceData(device, 2002, 1, 4, 4, &read), 16u) << "another type";
  EXPECT_EQ(read, 0xAAAAAAAAu);
  // A null destination is an error even though the item exists and the type and size are right.
  EXPECT_NE(VrnGetDeviceData(device, 2002, 1, 3, 4, nullptr), 0u);
  // Delete takes the same arguments as a read but needs no buffer. Afterwards the item counts as
  // never written, so the status is 15 again.
  EXPECT_EQ(VrnDeleteDeviceData(device, 2002, 1, 3, 4, nullptr), 0u);
  EXPECT_EQ(VrnGetDeviceData(device, 2002, 1, 3, 4, &read), 15u);
}

// The fax settings as the installer's values are published: server data
// with index 0 and resource strings, read back by another program.
TEST_F(DataTest, FaxSettingsReachTheServer) {
  LoginAsStatusServer();
  std::uint32_t local = 1;
  std::uint32_t answerMode = 2;
  char prefix[32] = "9";
  char number[32] = "+44 20 7946 0000";
  char heading[256] = "Orvel Office";
  ASSERT_EQ(VrnSetServerData(11102, 0, 3, 4, &local), 0u);
  ASSERT_EQ(VrnSetServerData(11006, 0, 4, 32, prefix), 0u);
  ASSERT_EQ(VrnSetServerData(11003, 0, 4, 32, number), 0u);
  ASSERT_EQ(VrnSetServerData(11104, 0, 3, 4, &answerMode), 0u);
  ASSERT_EQ(VrnSetServerData(11004, 0, 4, 256, heading), 0u);
  ASSERT_EQ(VrnWriteRscString(5, 0, "Orvel Ltd"), 0u);
  ASSERT_EQ(VrnWriteRscString(6, 0, number), 0u);

  // A second connection proves that the values reached the server and are not just held by the
  // library that wrote them.
  const auto tool = Client();
  std::vector<jobd::client::ItemResult> results;
  const std::vector<jobd::client::ItemRequest> requests{
      {11102, 0, 3, 4}, {11006, 0, 4, 32}, {11003, 0, 4, 32}, {11104, 0, 3, 4}, {11004, 0, 4, 256}};
  ASSERT_EQ(tool->ReadItems(kServerObject, requests, &results), 0u);
  // Integers come back as raw bytes with the lowest first, so 1 is {1, 0, 0, 0}. Texts are as long
  // as their characters, not the 32 or 256 bytes they were written with, and carry no zero.
  EXPECT_EQ(results[0].bytes, (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(results[1].bytes, Bytes("9", false));
  EXPECT_EQ(results[2].bytes, Bytes(number, false));
  EXPECT_EQ(results[3].bytes, (std::vector<std::uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(results[4].bytes, Bytes(heading, false));
  std::string text;
  ASSERT_EQ(tool->ReadString(5, &text), 0u);
  EXPECT_EQ(text, "Orvel Ltd");
  ASSERT_EQ(tool->ReadString(6, &text), 0u);
  EXPECT_EQ(text, number);

  // A 16-bit item goes through the library in both directions. The variable read into starts at 0,
  // so 3 can only come from the server.
  std::uint16_t shutdownState = 3;
  ASSERT_EQ(VrnSetServerData(6008, 0, 2, 2, &shutdownState), 0u);
  std::uint16_t readState = 0;
  ASSERT_EQ(VrnGetServerData(6008, 0, 2, 2, &readState), 0u);
  EXPECT_EQ(readState, 3);
}

// An attribute set lists an item's instances in ascending order, the
// instance in the record's third word; member sets have a 16-bit count.
TEST_F(DataTest, AttributeSetsListTheInstances) {
  LoginAsStatusServer();
  // Written out of order on purpose: the ascending order checked below cannot then be the order of
  // writing. The cast is there because the call takes a pointer to non-const data, and each
  // instance stores its own number as its value.
  for (const std::uint32_t instance : {30u, 10u, 20u}) {
    ASSERT_EQ(VrnSetServerData(7100, instance, 3, 4, const_cast<std::uint32_t*>(&instance)), 0u);
  }
  VRNID set = 0;
  std::uint16_t count = 0;
  ASSERT_EQ(VrnEstablishAttributeSet(kServerObject, 8, 7100, 0, &set, &count), 0u);
  ASSERT_EQ(count, 3);
  for (std::uint32_t i = 0; i < count; ++i) {
    AttributeRecord record{};
    ASSERT_EQ(VrnGetAttribute(set, i, &record), 0u);
    EXPECT_EQ(record.dwObject, kServerObject);
    EXPECT_EQ(record.dwItem, 7100u);
    // Index 0, 1 and 2 must give instance 10, 20 and 30.
    EXPECT_EQ(record.dwInstance, 10u * (i + 1));
  }
  AttributeRecord record{};
  // Three records have indexes 0 to 2, so index 3 is the first one past the end and gets 21.
  EXPECT_EQ(VrnGetAttribute(set, 3, &record), 21u);
  EXPECT_EQ(VrnReleaseAttrSet(set), 0u);
  EXPECT_NE(VrnGetAttribute(set, 0, &record), 0u) << "released";

  // Sets of members come from another call than attribute sets and are released by their own
  // function, VrnReleaseSet.
  ASSERT_EQ(VrnEstablishSet(7, kServerObject, 1, &set, &count), 0u);
  EXPECT_EQ(count, 1) << "the one user";
  EXPECT_EQ(VrnReleaseSet(set), 0u);
}

// The device is absent (34) before it is attached and after it goes; the
// same object comes back when it is attached again under its name.
TEST_F(DataTest, DeviceAbsentAndBack) {
  LoginAsStatusServer();
  VRNID device = 0;
  EXPECT_EQ(VrnGetDeviceID(&device), VRN_DEVICE_ABSENT);
  const VRNID attached = AttachDevice();
  ASSERT_EQ(VrnGetDeviceID(&device), 0u);
  EXPECT_EQ(device, attached);
  EXPECT_EQ(VrnCheckIfDeviceConnected(device), 0u);
  // The test never writes item 6504; it can be read once the device is attached. It is a byte item
  // whose size must be that of DevicePortInfo.
  DevicePortInfo port{};
  ASSERT_EQ(VrnGetDeviceData(device, 6504, 0, 5, sizeof port, &port), 0u);
  EXPECT_EQ(port.nConnection, 1u);
  EXPECT_EQ(port.nMode, 2u);

  // Another connection detaches the device, so the library has to learn of it from the server and
  // not from a call of its own.
  ASSERT_EQ(Client()->DetachDevice(device), 0u);
  EXPECT_EQ(VrnCheckIfDeviceConnected(device), VRN_DEVICE_ABSENT);
  EXPECT_EQ(VrnGetDeviceID(&device), VRN_DEVICE_ABSENT);
  // The port item was readable a moment ago, but a read on a detached device reports the absence,
  // 34, and not a missing item, 15.
  EXPECT_EQ(VrnGetDeviceData(attached, 6504, 0, 5, sizeof port, &port), VRN_DEVICE_ABSENT);

  // Ids kept from before the detachment stay usable, since the second attachment yields the same
  // number.
  EXPECT_EQ(AttachDevice(), attached);
  EXPECT_EQ(VrnCheckIfDeviceConnected(attached), 0u);
}

// The InBox record's new-faxes word at offset 120 follows the unexamined faxes.
TEST_F(DataTest, InboxRecordCarriesTheNewFaxesWord) {
  LoginAsStatusServer();
  VRNID inbox = 0;
  // The Vu function returns nonzero on success and zero on failure, the reverse of the Vrn calls
  // around it. A check copied from one family to the other would pass on failure.
  ASSERT_NE(VuGetUserFolderByType(m_user, 2, &inbox), 0u) << "nonzero is success";
  VRNID none = 0;
  EXPECT_EQ(VuGetUserFolderByType(m_user, 99, &none), 0u);

  FolderAttributes attributes{};
  ASSERT_EQ(VrnReadFolderAttributes(inbox, &attributes, 0), 0u);
  EXPECT_EQ(attributes.wNewFaxes, 0);
  const auto application = Client(ClientKind::kApplication);
  VRNID fax = 0;
  ASSERT_EQ(application->CreateObject(jobd::ObjectKind::kFax, inbox, 0, "fax 1", &fax), 0u);
  ASSERT_EQ(VrnReadFolderAttributes(inbox, &attributes, 0), 0u);
  EXPECT_EQ(attributes.wNewFaxes, 1);
  // The first four bytes of the reserved part hold the folder's own id. They are copied out with
  // memcpy because the field is not declared as an integer.
  std::uint32_t folderId = 0;
  std::memcpy(&folderId, attributes.reserved, 4);
  EXPECT_EQ(folderId, inbox);
  // Marking the fax as examined takes it out of the count without deleting it, so the word falls
  // from 1 back to 0.
  ASSERT_EQ(application->SetExamined(fax, true), 0u);
  ASSERT_EQ(VrnReadFolderAttributes(inbox, &attributes, 0), 0u);
  EXPECT_EQ(attributes.wNewFaxes, 0);
}

TEST_F(DataTest, FailedJobsUnexaminedCount) {
  LoginAsStatusServer();
  // Must come before the lookup of well-known 21: a new database has no failed-jobs object until
  // it is initialised.
  ASSERT_NE(VuInitializeDB(), 0u);
  VRNID failedJobs = 0;
  ASSERT_EQ(VrnGetWellKnownId(21, &failedJobs), 0u);
  const auto tool = Client();
  VRNID first = 0;
  VRNID second = 0;
  ASSERT_EQ(tool->CreateObject(jobd::ObjectKind::kFailedJob, failedJobs, 0, "job 1", &first), 0u);
  ASSERT_EQ(tool->CreateObject(jobd::ObjectKind::kFailedJob, failedJobs, 0, "job 2", &second), 0u);
  std::uint16_t count = 0;
  ASSERT_EQ(VrnCountUnexaminedFailedJobs(failedJobs, &count), 0u);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(tool->SetExamined(first, true), 0u);
  ASSERT_EQ(VrnCountUnexaminedFailedJobs(failedJobs, &count), 0u);
  EXPECT_EQ(count, 1);
  VRNID set = 0;
  // The set lists both jobs, examined or not, while the count above has dropped to 1. The two
  // numbers answer different questions and must not be swapped.
  ASSERT_EQ(VrnEstablishSet(3, failedJobs, 0, &set, &count), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(VrnReleaseSet(set), 0u);
}

// Attribute 6004 counts the sessions of applications; the status server's
// own login does not count.
TEST_F(DataTest, ConnectedApplicationsCount) {
  LoginAsStatusServer();
  // Starts from 0xFFFF so that a failed call which leaves the count alone is not taken for "no
  // applications". The set is released each time because the wait at the end may call this over
  // and over.
  const auto connectedApplications = [] {
    VRNID set = 0;
    std::uint16_t count = 0xFFFF;
    if (VrnEstablishAttributeSet(kServerObject, 8, 6004, 0, &set, &count) == 0) {
      VrnReleaseAttrSet(set);
    }
    return count;
  };
  EXPECT_EQ(connectedApplications(), 0);
  // Not const, because the test closes this session itself by resetting the pointer. The tool
  // stays connected throughout, and the count of 1 shows that it is left out.
  auto application = Client(ClientKind::kApplication);
  const auto tool = Client(ClientKind::kTool);
  EXPECT_EQ(connectedApplications(), 1);
  application.reset();
  // The server notices a closed connection in its own time, so the count is polled until it falls
  // to 0 instead of being read once.
  EXPECT_TRUE(WaitFor([&] { return connectedApplications() == 0; }));
}

}  // namespace
}  // namespace vrn_test
