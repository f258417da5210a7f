// VrnOpenJobAndRead: one round trip for a whole item list, safe from
// several threads while the main thread makes its own calls, and careful
// with lists it cannot use. Runs under ThreadSanitizer.
#include <atomic>
#include <cstring>
#include <thread>

#include "vrn_fixture.h"

namespace vrn_test {
namespace {

// A job's six items as a monitor reads them.
struct JobRecord {
  // The fields start at zero or empty, and each value that Matches expects is different from that.
  // An item the read skipped therefore cannot pass as read.
  std::uint32_t page = 0;
  std::uint32_t pages = 0;
  char name[64] = {};
  std::uint16_t state = 0;
  std::uint32_t status = 0;
  std::uint8_t extra[8] = {};
};

// The entries point into the record, so it must stay alive and in place for as long as the list is
// used. The empty entry at the end is what stops the reader, as the call is given no length.
std::vector<JobItemRequest> JobList(JobRecord& record) {
  return {
      {3001, 0, ITEM_INT32, 0, 4, 0, 0, &record.page},
      {3002, 0, ITEM_INT32, 0, 4, 0, 0, &record.pages},
      {3003, 0, ITEM_TEXT, 0, sizeof record.name, 0, 0, record.name},
      {3004, 0, ITEM_INT16, 0, 2, 0, 0, &record.state},
      {3005, 0, ITEM_INT32, 0, 4, 0, 0, &record.status},
      {3006, 0, ITEM_BYTES, 0, sizeof record.extra, 0, 0, record.extra},
      {},
  };
}

class JobReadTest : public VrnFixture {
 protected:
  void SetUp() override {
    VrnFixture::SetUp();
    const VRNID device = AttachDevice();
    // The job is made over a connection that closes when SetUp ends. The job stays on the server,
    // and the tests read it through the library's own login.
    const auto tool = Client();
    ASSERT_EQ(tool->CreateObject(jobd::ObjectKind::kJob, device, 0, "print job", &m_job), 0u);
    // Lays out the low 16 bits with the lowest byte first and zeros above: 0x155 becomes {0x55,
    // 0x01, 0, 0}. Larger values would be cut.
    const auto word = [](std::uint32_t v) {
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), 0, 0};
    };
    const std::vector<jobd::client::ItemWrite> items{
        {3001, 0, ITEM_INT32, 4, word(7)},
        {3002, 0, ITEM_INT32, 4, word(12)},
        {3003, 0, ITEM_TEXT, 64, {'R', 'e', 'p', 'o', 'r', 't', '.', 'p', 'd', 'f'}},
        {3004, 0, ITEM_INT16, 2, {2, 0}},
        {3005, 0, ITEM_INT32, 4, word(0x155)},
        {3006, 0, ITEM_BYTES, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    ASSERT_EQ(tool->WriteItems(m_job, items), 0u);
    LoginAsStatusServer();
  }

  VRNID m_job = 0;
};

bool Matches(const JobRecord& record) {
  static constexpr std::uint8_t kExtra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  return record.page == 7 && record.pages == 12 && std::strcmp(record.name, "Report.pdf") == 0 &&
         record.state == 2 && record.status == 0x155 && std::memcmp(record.extra, kExtra, 8) == 0;
}

TEST_F(JobReadTest, SixItemsFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kReads = 50;
  // Counted by four threads at once, so it has to be atomic. A plain int would lose increments and
  // be a data race.
  std::atomic<int> good{0};
  std::vector<std::thread> monitors;
  for (int t = 0; t < kThreads; ++t) {
    monitors.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        // A new record for each read, so values from an earlier success cannot hide a later
        // failure. Each thread also fills its own memory, and only the library is shared.
        JobRecord record;
        std::vector<JobItemRequest> list = JobList(record);
        if (VrnOpenJobAndRead(m_job, list.data()) == 0 && Matches(record)) {
          ++good;
        }
      }
    });
  }
  // The main thread goes on with its own calls meanwhile.
  int mainGood = 0;
  for (int i = 0; i < kReads; ++i) {
    VRNID device = 0;
    // Adds 1 only if both calls succeed; when the first fails, the poll is skipped.
    mainGood += VrnGetDeviceID(&device) == 0 && VrnPollEvents() == 0 ? 1 : 0;
  }
  for (std::thread& monitor : monitors) {
    // Joined before the checks, so the total is final: 4 threads with 50 reads each make 200.
    monitor.join();
  }
  EXPECT_EQ(good.load(), kThreads * kReads);
  EXPECT_EQ(mainGood, kReads);
}

TEST_F(JobReadTest, ListsItCannotUseAreRefusedAndLeaveTheDestinationsAlone) {
  EXPECT_EQ(VrnOpenJobAndRead(m_job, nullptr), 6u);
  JobItemRequest end[1] = {};
  EXPECT_EQ(VrnOpenJobAndRead(m_job, end), 0u) << "an empty list reads nothing";

  JobRecord record;
  // A mark that differs from the stored page, 7. If a refused list filled even its first entry,
  // the mark would be gone.
  record.page = 0xAAAA;
  std::vector<JobItemRequest> list = JobList(record);
  // The first entry is usable and the second is not, yet the whole list is refused before anything
  // is stored.
  list[1].destination = nullptr;
  EXPECT_EQ(VrnOpenJobAndRead(m_job, list.data()), 6u) << "an entry without a destination";
  list = JobList(record);
  EXPECT_EQ(VrnOpenJobAndRead(0x7777, list.data()), 14u) << "no such job";
  // The fourth entry asks for the 16-bit state as a 32-bit integer. The three before it could be
  // read, but one mismatch fails the whole request.
  list[3].type = ITEM_INT32;
  list[3].size = 4;
  EXPECT_EQ(VrnOpenJobAndRead(m_job, list.data()), 16u) << "one entry of another type";
  EXPECT_EQ(record.page, 0xAAAAu) << "nothing is filled unless every entry was read";

  std::vector<JobItemRequest> tooLong(66, JobItemRequest{3001, 0, ITEM_INT32, 0, 4, 0, 0, &record.page});
  // The last element becomes the end mark, so 66 elements carry 65 requests.
  tooLong.back() = {};
  EXPECT_EQ(VrnOpenJobAndRead(m_job, tooLong.data()), 6u) << "more entries than one request holds";
  // Taken from the front, so the end mark keeps its place as the last element.
  tooLong.erase(tooLong.begin(), tooLong.begin() + 2);
  EXPECT_EQ(VrnOpenJobAndRead(m_job, tooLong.data()), 0u) << "exactly as many as one request holds";
  EXPECT_EQ(record.page, 7u);
}

}  // namespace
}  // namespace vrn_test
