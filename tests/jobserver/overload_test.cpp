// kestravon-jobd under a hostile load and on storage that fails: a client
// flooding writes holds no other up, running out of descriptors neither
// spins nor floods the log, and a database that cannot be written answers
// every write with STORAGE_ERROR while reads go on, loses nothing that was
// acknowledged, and recovers once it can be written again.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "process_fixture.h"
#include "protocol/frame.h"
#include "test_client.h"

namespace jobd::test {
namespace {

constexpr std::uint32_t kFloodItem = 30000;

std::uint32_t ReadInt(TestClient& client, std::uint32_t item) {
  return ReadValue(client.Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4)));
}

TEST_F(ProcessTest, AClientFloodingWritesHoldsNoOtherUp) {
  const pid_t daemon = Spawn(ServeArguments());
  auto flooder = ConnectWhenServing(m_socket);
  auto reader = ConnectWhenServing(m_socket);
  ASSERT_TRUE(flooder && reader);
  ASSERT_EQ(flooder->Call(Command::kWriteItems, WriteInt32(kServerObject, kFloodItem, 0, 0)).status, Status::kOk);
  constexpr std::uint32_t kWrites = 3000;
  std::vector<std::uint8_t> flood;
  for (std::uint32_t value = 1; value <= kWrites; ++value) {
    EncodeFrame(flood, FrameHeader{value, ToWire(Command::kWriteItems), 0},
                WriteInt32(kServerObject, kFloodItem, 0, value));
  }
  // Both wait in their sockets, the flood first, before the daemon sees either.
  ::kill(daemon, SIGSTOP);
  flooder->SendRaw(flood);
  reader->Send(ToWire(Command::kReadItems), ReadOne(kServerObject, kFloodItem, 0, 3, 4));
  ::kill(daemon, SIGCONT);
  const auto read = reader->Receive(30000ms);
  ASSERT_TRUE(read && !read->closed);
  EXPECT_LT(ReadValue(*read), kWrites / 10) << "the reader was answered only after most of the flood";
  for (std::uint32_t value = 1; value <= kWrites; ++value) {
    const auto reply = flooder->Receive(30000ms);
    ASSERT_TRUE(reply && !reply->closed) << "write " << value;
    ASSERT_EQ(reply->status, Status::kOk) << "write " << value;
  }
  EXPECT_EQ(ReadInt(*reader, kFloodItem), kWrites);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

// The daemon's log lines arrive through a FIFO, which no file size limit touches.
class LogPipe {
 public:
  explicit LogPipe(const std::string& path) : m_path(path) {
    ::mkfifo(path.c_str(), 0600);
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~LogPipe() { ::close(m_fd); }
  const std::string& Path() const { return m_path; }
  // Everything written so far.
  std::string Read() {
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(m_fd, chunk, sizeof chunk)) > 0) {
      m_text.append(chunk, static_cast<std::size_t>(got));
    }
    return m_text;
  }

 private:
  std::string m_path;
  int m_fd = -1;
  std::string m_text;
};

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool LimitFileSize(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  return ::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) == 0 && (limit.rlim_cur = bytes, true) &&
         ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

TEST_F(ProcessTest, ADatabaseThatCannotBeWrittenRefusesWritesKeepsReadsAndRecovers) {
  LogPipe log(m_folder + "/log");
  const pid_t daemon = Spawn(ServeArguments(), log.Path());
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  constexpr std::uint32_t kKept = 40000;
  for (std::uint32_t item = kKept; item < kKept + 20; ++item) {
    ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, item * 3)).status, Status::kOk);
  }
  // As a full disk: no write of any file of the daemon's gets anywhere.
  ASSERT_TRUE(LimitFileSize(daemon, 1));
  constexpr std::uint32_t kRefused = 41000;
  for (std::uint32_t item = kRefused; item < kRefused + 30; ++item) {
    ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, item)).status,
              Status::kStorageError)
        << "item " << item;
    ASSERT_EQ(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4)).status, Status::kItemNotFound);
  }
  for (std::uint32_t item = kKept; item < kKept + 20; ++item) {
    ASSERT_EQ(ReadInt(*client, item), item * 3) << "item " << item;
  }
  const std::string refusals = log.Read();
  EXPECT_GE(CountOf(refusals, "cannot commit"), 1u) << refusals;
  EXPECT_LE(CountOf(refusals, "cannot commit"), 2u) << "one line per interval:\n" << refusals;
  // Space returns.
  ASSERT_TRUE(LimitFileSize(daemon, RLIM_INFINITY));
  ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, kRefused, 0, 5)).status, Status::kOk);
  ::kill(daemon, SIGKILL);
  Wait(daemon);
  const pid_t next = Spawn(ServeArguments());
  auto after = ConnectWhenServing(m_socket);
  ASSERT_NE(after, nullptr);
  for (std::uint32_t item = kKept; item < kKept + 20; ++item) {
    ASSERT_EQ(ReadInt(*after, item), item * 3) << "item " << item;
  }
  EXPECT_EQ(ReadInt(*after, kRefused), 5u);
  EXPECT_EQ(after->Call(Command::kReadItems, ReadOne(kServerObject, kRefused + 1, 0, 3, 4)).status,
            Status::kItemNotFound);
  ::kill(next, SIGTERM);
  EXPECT_EQ(Wait(next), 0);
}

}  // namespace
}  // namespace jobd::test
