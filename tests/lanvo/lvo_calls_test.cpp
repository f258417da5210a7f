// The Lvo calls as the status server uses them: a handle valid until
// LvoShutdown, a bounded host name, and the list as 130-byte entries filled
// with bounded, zero-ended names in list order.
#include <gtest/gtest.h>

#include <cstring>

#include "lanvo_profile.h"
#include "services/lanvo.h"

namespace lanvo_test {
namespace {

class LvoTest : public ProfileTest {
 protected:
  void TearDown() override {
    if (m_handle != 0) {
      LvoShutdown(m_handle);
    }
    ProfileTest::TearDown();
  }

  // Every entry the handle gives, as the status server collects them.
  std::vector<ServerConnectionEntry> Entries() {
    std::vector<ServerConnectionEntry> entries(1);
    if (LvoGetFirstConnection(m_handle, &entries[0]) != 0) {
      return {};
    }
    for (ServerConnectionEntry next{}; LvoGetNextConnection(m_handle, &next) == 0;) {
      entries.push_back(next);
    }
    return entries;
  }

  LVOHANDLE m_handle = 0;
};

TEST_F(LvoTest, GivesTheListInOrderAndSaysWhenThereIsNoMore) {
  PutServer(1, "alpha,Kestravon,unix:/tmp/a.sock");
  PutServer(2, "beta,Lab,tcp:127.0.0.1:7002");
  ASSERT_EQ(LvoInitialize(&m_handle), 0u);
  ASSERT_NE(m_handle, 0u);

  const std::vector<ServerConnectionEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0].szHostName, "alpha");
  EXPECT_STREQ(entries[0].szDdsName, "Kestravon");
  EXPECT_STREQ(entries[1].szHostName, "beta");
  EXPECT_STREQ(entries[1].szDdsName, "Lab");
  ServerConnectionEntry after{};
  EXPECT_NE(LvoGetNextConnection(m_handle, &after), 0u);
  // Starting over gives the first entry again.
  ASSERT_EQ(LvoGetFirstConnection(m_handle, &after), 0u);
  EXPECT_STREQ(after.szHostName, "alpha");
}

TEST_F(LvoTest, CutsLongNamesToTheEntryWithoutWritingBeyondIt) {
  const std::string longHost(100, 'h');
  const std::string longDds(100, 'd');
  PutServer(1, longHost + "," + longDds + ",unix:/tmp/long.sock");
  ASSERT_EQ(LvoInitialize(&m_handle), 0u);

  // The entry is followed by guard bytes that must stay as they are.
  struct {
    ServerConnectionEntry entry;
    unsigned char guard[32];
  } block;
  std::memset(&block, 0xAA, sizeof block);
  ASSERT_EQ(LvoGetFirstConnection(m_handle, &block.entry), 0u);
  EXPECT_EQ(std::string(block.entry.szHostName), longHost.substr(0, 63));
  EXPECT_EQ(std::string(block.entry.szDdsName), longDds.substr(0, 65));
  for (const unsigned char guard : block.guard) {
    ASSERT_EQ(guard, 0xAA);
  }
}

TEST_F(LvoTest, RefreshReadsTheProfileAgain) {
  PutServer(1, "alpha,Kestravon,unix:/tmp/a.sock");
  ASSERT_EQ(LvoInitialize(&m_handle), 0u);
  PutServer(2, "beta,Kestravon,unix:/tmp/b.sock");
  EXPECT_EQ(Entries().size(), 1u);
  ASSERT_EQ(LvoRefreshServerList(), 0u);
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(LvoTest, EmptyListHasNoFirstConnection) {
  ASSERT_EQ(LvoInitialize(&m_handle), 0u);
  ServerConnectionEntry entry{};
  EXPECT_NE(LvoGetFirstConnection(m_handle, &entry), 0u);
}

TEST_F(LvoTest, HostNameIsBoundedToTheCallersBuffer) {
  Put("Kestravon Network Services", "Host Name", "kestravon-host");
  ASSERT_EQ(LvoInitialize(&m_handle), 0u);
  char name[48];
  ASSERT_EQ(LvoGetLocalHostName(m_handle, name, sizeof name), 0u);
  EXPECT_STREQ(name, "kestravon-host");

  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_NE(LvoGetLocalHostName(m_handle, small, 6), 0u);  // cut: reported
  EXPECT_STREQ(small, "kestr");
  EXPECT_EQ(small[6], 'x');
}

TEST_F(LvoTest, HandleIsValidUntilShutdown) {
  PutServer(1, "alpha,Kestravon,unix:/tmp/a.sock");
  LVOHANDLE first = 0;
  ASSERT_EQ(LvoInitialize(&first), 0u);
  ASSERT_EQ(LvoInitialize(&m_handle), 0u);
  EXPECT_NE(first, m_handle);
  ASSERT_EQ(LvoShutdown(first), 0u);

  ServerConnectionEntry entry{};
  char name[48];
  EXPECT_NE(LvoGetFirstConnection(first, &entry), 0u);
  EXPECT_NE(LvoGetLocalHostName(first, name, sizeof name), 0u);
  EXPECT_NE(LvoShutdown(first), 0u);
  // The other handle is not affected.
  EXPECT_EQ(LvoGetFirstConnection(m_handle, &entry), 0u);
}

}  // namespace
}  // namespace lanvo_test
