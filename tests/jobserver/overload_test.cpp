// kestravon-jobd under a hostile load and on storage that fails: a client
// flooding writes holds no other up, running out of descriptors neither
// spins nor floods the log, and a database that cannot be written answers
// every write with STORAGE_ERROR while reads go on, loses nothing that was
// acknowledged, and recovers once it can be written again.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <iterator>
#include <string>
#include <thread>

#include "process_fixture.h"
#include "protocol/frame.h"
#include "test_client.h"

namespace jobd::test {
namespace {

// The flooder writes this item and the reader reads it, so the value read back tells how many
// writes were done before the read.
constexpr std::uint32_t kFloodItem = 30000;

std::uint32_t ReadInt(TestClient& client, std::uint32_t item) {
  return ReadValue(client.Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4)));
}

TEST_F(ProcessTest, AClientFloodingWritesHoldsNoOtherUp) {
  const pid_t daemon = Spawn(ServeArguments());
  auto flooder = ConnectWhenServing(m_socket);
  auto reader = ConnectWhenServing(m_socket);
  ASSERT_TRUE(flooder && reader);
  // Creates the item with 0 before the flood, so a read served ahead of the flood still finds a
  // value.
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
  // Send, not Call, because the stopped daemon cannot answer before the SIGCONT below.
  reader->Send(ToWire(Command::kReadItems), ReadOne(kServerObject, kFloodItem, 0, 3, 4));
  ::kill(daemon, SIGCONT);
  const auto read = reader->Receive(30000ms);
  ASSERT_TRUE(read && !read->closed);
  // The nth write stores n, so the value read is the number of flood writes applied before the
  // read. The bound is 3000 / 10 = 300: 299 passes, 300 fails.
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
    // O_NONBLOCK lets this open return without a writer and makes a read of an empty pipe fail at
    // once instead of waiting. O_CLOEXEC keeps the reading end out of the spawned daemon.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~LogPipe() { ::close(m_fd); }
  const std::string& Path() const { return m_path; }
  // Everything written so far.
  std::string Read() {
    char chunk[4096];
    ssize_t got = 0;
    // Ends on 0, when no writer has the FIFO open, and on -1, when one has but nothing is waiting.
    while ((got = ::read(m_fd, chunk, sizeof chunk)) > 0) {
      m_text.append(chunk, static_cast<std::size_t>(got));
    }
    return m_text;
  }

 private:
  std::string m_path;
  int m_fd = -1;
  // Reading a FIFO uses its bytes up, so they gather here across calls; a second Read() in a
  // failure message still shows the whole log.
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
  // The first call fetches both limits and only the soft one is changed, so the limit can be
  // raised again later as far as the untouched hard limit allows. The comma expression assigns
  // between the two calls and yields true even for 0 bytes.
  return ::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) == 0 && (limit.rlim_cur = bytes, true) &&
         ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// The soft and hard open file limits of a process, from /proc.
std::pair<std::string, std::string> OpenFileLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max open files", 0) == 0) {
      // "Max open files" is 14 characters long, so a line ending in "256 4096 files" yields "256"
      // and "4096". They stay text because /proc prints "unlimited" where there is no limit.
      std::istringstream fields(line.substr(14));
      std::pair<std::string, std::string> values;
      fields >> values.first >> values.second;
      return values;
    }
  }
  return {};
}

// Clock ticks the process has run, in user and system mode.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program name in parentheses, which may itself hold spaces or a ')'.
  // Starting two past the last ')' lands on field 3, where the loop's index begins; fields 14 and
  // 15 are the user and system ticks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long user = 0;
  long system = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) {
      user = std::stol(field);
    } else if (index == 15) {
      system = std::stol(field);
    }
  }
  return user + system;
}

std::size_t OpenDescriptors(pid_t pid) {
  const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST_F(ProcessTest, RaisesItsOpenFileLimitToWhatTheSessionLimitNeeds) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 300) {
    GTEST_SKIP() << "the hard open file limit is too low to raise to";
  }
  rlimit low = own;
  // Only the soft limit drops, so the daemon may raise its own and the test may restore its own.
  // The child inherits 24 at the fork, which is why the restore can follow Spawn directly.
  low.rlim_cur = 24;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<std::string> arguments = ServeArguments();
  arguments.insert(arguments.end(), {"--max-sessions", "200"});
  const pid_t daemon = Spawn(arguments);
  ::setrlimit(RLIMIT_NOFILE, &own);
  ASSERT_NE(ConnectWhenServing(m_socket), nullptr);
  const auto [soft, hard] = OpenFileLimits(daemon);
  EXPECT_GE(std::stoul(soft), 200u) << soft;
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

TEST_F(ProcessTest, ByDefaultItServesAnOfficeOfAThousandSessions) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 2200) {
    GTEST_SKIP() << "the hard open file limit is too low for a thousand clients and their server";
  }
  // The test holds a thousand connections too; the daemon starts low and raises its own limit.
  rlimit raised = own;
  raised.rlim_cur = 1100;
  rlimit low = own;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const pid_t daemon = Spawn(ServeArguments());
  // The daemon was forked with 256 and is not touched by this. 1100 leaves the test 100
  // descriptors beside its thousand connections.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  std::vector<std::unique_ptr<TestClient>> office;
  office.push_back(ConnectWhenServing(m_socket));
  ASSERT_NE(office.back(), nullptr);
  while (office.size() < 1000) {
    office.push_back(TestClient::ConnectLocal(m_socket));
    ASSERT_NE(office.back(), nullptr);
    ASSERT_NE(office.back()->HelloLogin(ClientKind::kApplication), 0u) << "session " << office.size();
  }
  const Reply info = office.front()->Call(Command::kServerInfo);
  ASSERT_EQ(info.status, Status::kOk);
  EXPECT_EQ(info.Word(1), 1000u);
  office.clear();
  ::setrlimit(RLIMIT_NOFILE, &own);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

TEST_F(ProcessTest, UnderATooLowHardLimitItSaysSoAndServesTheSessionsThatFit) {
  // 120 descriptors: 40 for its own and local handshakes, 5 for pending
  // logins, 75 for sessions (the default asks for 1024).
  const std::string log = m_folder + "/log.txt";
  std::vector<std::string> arguments = ServeArguments();
  Launch launch;
  // Spawn sets the hard limit as well as the soft one, so an unprivileged daemon cannot raise it
  // and has to make do with fewer sessions.
  launch.openFileLimit = 120;
  const pid_t daemon = Spawn(arguments, log, "/dev/null", launch);
  std::vector<std::unique_ptr<TestClient>> sessions;
  sessions.push_back(ConnectWhenServing(m_socket));
  ASSERT_NE(sessions.back(), nullptr);
  while (sessions.size() < 75) {
    sessions.push_back(TestClient::ConnectLocal(m_socket));
    ASSERT_NE(sessions.back(), nullptr);
    ASSERT_NE(sessions.back()->HelloLogin(ClientKind::kTool), 0u) << "session " << sessions.size();
  }
  auto beyond = TestClient::ConnectLocal(m_socket);
  ASSERT_NE(beyond, nullptr);
  // The 76th client can still connect; it is turned away at Hello with a status of its own, before
  // any login.
  EXPECT_EQ(beyond->Hello().status, Status::kTooManySessions);
  std::ifstream file(log);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("the hard open file limit (120) is below"), std::string::npos) << text;
  EXPECT_NE(text.find("serving at most 75 sessions and 5 pending logins"), std::string::npos) << text;
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

TEST_F(ProcessTest, OutOfDescriptorsItRefusesWithoutSpinningOrFloodingTheLog) {
  // Must exist before Spawn: the child opens its log for writing, and on a FIFO that open waits
  // until there is a reader.
  LogPipe log(m_folder + "/log");
  const pid_t daemon = Spawn(ServeArguments(), log.Path());
  auto first = ConnectWhenServing(m_socket);
  ASSERT_NE(first, nullptr);
  // Room for three more connections only.
  const rlimit tight{OpenDescriptors(daemon) + 3, OpenDescriptors(daemon) + 3};
  // The hard limit goes down too, so an unprivileged daemon cannot raise its way out. Descriptors
  // already open stay open.
  ASSERT_EQ(::prlimit(daemon, RLIMIT_NOFILE, &tight, nullptr), 0);
  std::vector<std::unique_ptr<TestClient>> crowd;
  for (int i = 0; i < 20; ++i) {
    crowd.push_back(TestClient::ConnectLocal(m_socket));
  }
  std::size_t refused = 0;
  for (auto& client : crowd) {
    refused += client == nullptr || client->WaitClosed(200ms) ? 1 : 0;
  }
  // With room for three of the twenty, about seventeen should be refused; 15 leaves some slack. A
  // connect that failed outright counts as refused too.
  EXPECT_GE(refused, 15u);
  const long before = CpuTicks(daemon);
  std::this_thread::sleep_for(1s);
  // At 100 ticks a second the bound is 50, half of the second slept. A loop retrying a failing
  // accept would use nearly all of it.
  EXPECT_LT(CpuTicks(daemon) - before, ::sysconf(_SC_CLK_TCK) / 2) << "the daemon spins";
  EXPECT_EQ(CountOf(log.Read(), "out of file descriptors"), 1u) << log.Read();
  // The first client is still served, and once the crowd leaves, newcomers are too.
  EXPECT_EQ(first->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  crowd.clear();
  // Tried repeatedly because the daemon may need a moment to notice the closed connections and
  // free their descriptors.
  EXPECT_TRUE(WaitFor([this] {
    const auto newcomer = TestClient::ConnectLocal(m_socket);
    return newcomer != nullptr && newcomer->HelloLogin(ClientKind::kTool) != 0;
  }));
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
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
  const Reply users = client->Call(Command::kEstablishSet, Payload().U32(7).U32(kServerObject));
  ASSERT_EQ(users.status, Status::kOk);
  // As a full disk: no write of any file of the daemon's gets anywhere.
  ASSERT_TRUE(LimitFileSize(daemon, 1));
  constexpr std::uint32_t kRefused = 41000;
  for (std::uint32_t item = kRefused; item < kRefused + 30; ++item) {
    // A write starting past the size limit fails with EFBIG and raises SIGXFSZ, which by default
    // ends the process, so the daemon must also outlive that signal to answer here.
    ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, item)).status,
              Status::kStorageError)
        << "item " << item;
    // The refused value must not be visible from memory either, or a client could read what a
    // restart would lose.
    ASSERT_EQ(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4)).status, Status::kItemNotFound);
  }
  for (std::uint32_t item = kKept; item < kKept + 20; ++item) {
    ASSERT_EQ(ReadInt(*client, item), item * 3) << "item " << item;
  }
  // A set held since before goes on answering.
  EXPECT_EQ(client->Call(Command::kGetSetMember, Payload().U32(users.Word(0)).U32(0)).status, Status::kOk);
  const std::string refusals = log.Read();
  EXPECT_GE(CountOf(refusals, "cannot commit"), 1u) << refusals;
  // Thirty refusals may log two lines, not one, because the loop can run across the end of an
  // interval.
  EXPECT_LE(CountOf(refusals, "cannot commit"), 2u) << "one line per interval:\n" << refusals;
  // Space returns.
  ASSERT_TRUE(LimitFileSize(daemon, RLIM_INFINITY));
  // The same process must accept writes again without a restart. The value 5 differs from the
  // 41000 refused earlier, so the read after the restart can tell them apart.
  ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, kRefused, 0, 5)).status, Status::kOk);
  ::kill(daemon, SIGKILL);
  // Reaps the killed daemon, so it is gone before the next one opens the same database and socket
  // path.
  Wait(daemon);
  const pid_t next = Spawn(ServeArguments());
  auto after = ConnectWhenServing(m_socket);
  ASSERT_NE(after, nullptr);
  for (std::uint32_t item = kKept; item < kKept + 20; ++item) {
    ASSERT_EQ(ReadInt(*after, item), item * 3) << "item " << item;
  }
  EXPECT_EQ(ReadInt(*after, kRefused), 5u);
  // Item 41001 was refused and never written again, so finding it now would mean a refused write
  // had reached the disk.
  EXPECT_EQ(after->Call(Command::kReadItems, ReadOne(kServerObject, kRefused + 1, 0, 3, 4)).status,
            Status::kItemNotFound);
  ::kill(next, SIGTERM);
  EXPECT_EQ(Wait(next), 0);
}

}  // namespace
}  // namespace jobd::test
