// The device and job data items: the job kind of an activity word, the
// identity read at a device event, the clearing at shutdown, and the item
// lists of a job read.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "jobs/device_data.h"
#include "status/status_record.h"
#include "tests/status/fake_vrn.h"

namespace {

// Drives the device data functions against a fake of the VRN calls. The fake holds settable item
// values and logs the calls made to it, so a test sets items, runs ReadDeviceIdentityItems or
// ClearDeviceConditionItems, and compares the result or the order of calls. That state is shared
// by the tests, which is why they reset it before setting anything. The job kind and item list
// tests need no fake.
constexpr VRNID kDevice = 5;

struct KindCase {
  std::optional<std::uint32_t> word;
  int kind;
};

// A word that could not be read counts as print. 0x05 shares the bit 0x04 with the fax word 0x0C,
// and 0x12 shares 0x10 with the scan word 0x30, yet both give print, so neither bit is enough by
// itself. 0x110 is fax although 0x10 is set.
TEST(JobKind, FollowsTheActivityWord) {
  const KindCase cases[] = {
      {std::nullopt, JOBKIND_PRINT}, {0x0C, JOBKIND_FAX},   {0x05, JOBKIND_PRINT}, {0x30, JOBKIND_SCAN},
      {0x40, JOBKIND_PRINT},         {0x80, JOBKIND_PRINT}, {0x100, JOBKIND_FAX},  {0x110, JOBKIND_FAX},
      {0x12, JOBKIND_PRINT},         {0, JOBKIND_PRINT},
  };
  for (const KindCase& c : cases) EXPECT_EQ(JobKindFromActivity(c.word), c.kind) << (c.word ? *c.word : -1u);
}

class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { fakevrn::Reset(); }
  // The length includes the ending zero: KV-200 is stored as 7 bytes.
  static void SetName(const char* name) { fakevrn::SetDeviceBytes(1014, name, std::strlen(name) + 1); }
};

TEST_F(IdentityTest, ModelZeroOrUnreadableIsNotAttachedAndReadsNothingMore) {
  const DeviceIdentity unreadable = ReadDeviceIdentityItems(kDevice);
  EXPECT_FALSE(unreadable.bAttached);
  EXPECT_EQ(unreadable.nModel, 0);
  fakevrn::SetDeviceInt(1045, 0);
  SetName("KV-200");
  EXPECT_FALSE(ReadDeviceIdentityItems(kDevice).bAttached);
  // One read of the model per call and nothing else: the name set above is not fetched for a model
  // of 0.
  EXPECT_EQ(fakevrn::DeviceLog(), (std::vector<std::string>{"read 1045", "read 1045"}));
}

TEST_F(IdentityTest, UnknownModelIsAttachedWithNamePortAndKind) {
  fakevrn::SetDeviceInt(1045, 1);
  SetName("KV-200");
  const DevicePortInfo port{1, 2, 0, 3};
  fakevrn::SetDeviceBytes(6504, &port, sizeof port);
  fakevrn::SetDeviceInt(1033, 0x30);
  const DeviceIdentity identity = ReadDeviceIdentityItems(kDevice);
  EXPECT_TRUE(identity.bAttached);
  EXPECT_EQ(identity.nModel, 1);
  EXPECT_STREQ(identity.szName, "KV-200");
  EXPECT_EQ(identity.port.nPort, 2u);
  EXPECT_EQ(identity.port.nMode, 3u);
  EXPECT_EQ(identity.nJobKind, JOBKIND_SCAN);
  EXPECT_EQ(fakevrn::DeviceLog(), (std::vector<std::string>{"read 1045", "read 1014", "read 6504", "read 1033"}));
}

TEST_F(IdentityTest, UnreadableNamePortAndActivityAreZeroAndPrint) {
  fakevrn::SetDeviceInt(1045, 11);
  const DeviceIdentity identity = ReadDeviceIdentityItems(kDevice);
  EXPECT_TRUE(identity.bAttached);
  // The whole 22-byte field must be zero, not just its first character.
  const char zeroName[22] = {};
  EXPECT_EQ(std::memcmp(identity.szName, zeroName, sizeof zeroName), 0);
  EXPECT_EQ(identity.port.nConnection, 0u);
  EXPECT_EQ(identity.port.nPort, 0u);
  EXPECT_EQ(identity.nJobKind, JOBKIND_PRINT);
}

TEST_F(IdentityTest, ALongNameIsCutWithinItsField) {
  fakevrn::SetDeviceInt(1045, 10);
  SetName("A device name far longer than twenty-two");
  const DeviceIdentity identity = ReadDeviceIdentityItems(kDevice);
  // The 40-character name keeps 21 characters; the ending zero takes the last of the 22 bytes.
  EXPECT_EQ(std::strlen(identity.szName), 21u);
}

struct ClearCase {
  const char* name;
  std::optional<std::vector<std::uint32_t>> instances;
  std::vector<std::string> calls;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes.
void PrintTo(const ClearCase& c, std::ostream* out) { *out << c.name; }

class ClearTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearTest, WritesTheBitsThenDeletesEachCassette) {
  fakevrn::Reset();
  fakevrn::SetCassetteInstances(GetParam().instances);
  ClearDeviceConditionItems(kDevice);
  EXPECT_EQ(fakevrn::DeviceLog(), GetParam().calls);
}

// The attribute list is released once it was obtained, even when empty; without one there is
// nothing to release. Each cassette is looked up and deleted before the next, and the log shows
// instance 0 without a suffix and instance 1 as #1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearTest,
    ::testing::Values(ClearCase{"TwoCassettes", std::vector<std::uint32_t>{0, 1},
                                {"set 1036", "attributes 1034", "attribute 0", "delete 1034", "attribute 1",
                                 "delete 1034#1", "release"}},
                      ClearCase{"NoCassettes", std::vector<std::uint32_t>{},
                                {"set 1036", "attributes 1034", "release"}},
                      ClearCase{"SetFails", std::nullopt, {"set 1036", "attributes 1034"}}),
    [](const ::testing::TestParamInfo<ClearCase>& param) { return std::string(param.param.name); });

struct ListEntry {
  std::uint32_t item;
  std::uint8_t type;
  std::uint16_t size;
  const void* destination;
};

template <std::size_t M>
void ExpectList(const std::array<JobItemRequest, M>& list, const std::vector<ListEntry>& expected) {
  ASSERT_EQ(list.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(list[i].item, expected[i].item) << i;
    EXPECT_EQ(list[i].instance, 0u) << i;
    EXPECT_EQ(list[i].type, expected[i].type) << i;
    EXPECT_EQ(list[i].size, expected[i].size) << i;
    EXPECT_EQ(list[i].destination, expected[i].destination) << i;
    // The OR is zero only if all three reserved fields are.
    EXPECT_EQ(list[i].reserved1 | list[i].reserved2 | list[i].reserved3, 0u) << i;
  }
  const JobItemRequest zero{};
  EXPECT_EQ(std::memcmp(&list.back(), &zero, sizeof zero), 0);
}

TEST(JobItemLists, EachReaderListsItsItemsInOrderThenAnAllZeroEntry) {
  // The lists hold pointers into v, which is why the expected addresses are taken from the same
  // object.
  JobItemValues v{};
  ExpectList(ScanJobItems(v), {{1002, 3, 4, &v.nStatus}, {1005, 3, 4, &v.nPage}, {1001, 3, 4, &v.nState}});
  ExpectList(PrintJobItems(v), {{1002, 3, 4, &v.nStatus},
                                {1005, 3, 4, &v.nPage},
                                {1004, 3, 4, &v.nTotalPages},
                                {1014, 4, 48, v.szName},
                                {1001, 3, 4, &v.nState}});
  ExpectList(FaxJobItems(v), {{1002, 3, 4, &v.nStatus},
                              {1005, 3, 4, &v.nPage},
                              {1004, 3, 4, &v.nTotalPages},
                              {1014, 4, 48, v.szName},
                              {1001, 3, 4, &v.nState},
                              {1700, 4, 64, v.szPhoneNumber}});
}

}  // namespace
