// Who serves the job server's socket: a client sends nothing to a socket
// served by another user or placed in a folder others control, the drivers
// layer does not take such a socket for a running job server, and
// kestravon-jobd does not serve through a linked folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/device_config.h"
#include "jobd_process.h"
#include "peripheral_fixture.h"
#include "printing_system_fixture.h"
#include "services/drivers.h"

extern char** environ;

namespace kv_test {
namespace {

using jobd::client::kStatusServerNotTrusted;

// nobody/nogroup on Debian: an account that is surely not this test's.
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

int ListeningSocket(const std::string& path, bool nonBlocking) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot bind " << path << ": " << std::strerror(errno);
    return -1;
  }
  return fd;
}

// A process of another user listening at `path`: it counts the connections
// it accepts and the bytes they bring, and reports both when told to stop.
// Making one needs root (the child binds as root, then drops to kOtherUid
// before listen(), which fixes the credentials clients see).
class ForeignServer {
 public:
  explicit ForeignServer(const std::string& path) {
    int ready[2];
    int report[2];
    int stop[2];
    const int fd = ListeningSocket(path, false);
    if (fd < 0 || ::pipe(ready) != 0 || ::pipe(report) != 0 || ::pipe(stop) != 0) {
      return;
    }
    ::chmod(path.c_str(), 0666);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(report[0]);
      ::close(stop[1]);
      if (::setgid(kOtherGid) != 0 || ::setuid(kOtherUid) != 0 || ::listen(fd, 8) != 0) {
        ::_exit(1);
      }
      (void)!::write(ready[1], "r", 1);
      Serve(fd, stop[0], report[1]);
      ::_exit(0);
    }
    ::close(fd);
    ::close(ready[1]);
    ::close(report[1]);
    ::close(stop[0]);
    m_report = report[0];
    m_stop = stop[1];
    char byte = 0;
    m_ready = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~ForeignServer() {
    if (m_pid > 0) {
      Stop();
    }
  }
  ForeignServer(const ForeignServer&) = delete;
  ForeignServer& operator=(const ForeignServer&) = delete;

  bool Ready() const { return m_ready; }

  struct Seen {
    long connections = -1;
    long bytes = -1;
  };
  // Ends the server; what it saw.
  Seen Stop() {
    ::close(m_stop);
    Seen seen;
    long counts[2] = {-1, -1};
    if (::read(m_report, counts, sizeof counts) == sizeof counts) {
      seen = {counts[0], counts[1]};
    }
    ::close(m_report);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return seen;
  }

 private:
  // Accepts and reads until the stop pipe closes. A client that trusted
  // this server would write its greeting at once.
  static void Serve(int listener, int stop, int report) {
    long counts[2] = {0, 0};
    std::vector<int> clients;
    for (;;) {
      std::vector<pollfd> watched{{stop, POLLIN, 0}, {listener, POLLIN, 0}};
      for (const int client : clients) {
        watched.push_back({client, POLLIN, 0});
      }
      if (::poll(watched.data(), watched.size(), -1) < 0 || watched[0].revents != 0) {
        break;
      }
      if (watched[1].revents != 0) {
        clients.push_back(::accept(listener, nullptr, nullptr));
        ++counts[0];
      }
      for (std::size_t i = 2; i < watched.size(); ++i) {
        char bytes[256];
        const ssize_t got = watched[i].revents != 0 ? ::read(watched[i].fd, bytes, sizeof bytes) : 0;
        counts[1] += got > 0 ? got : 0;
      }
    }
    (void)!::write(report, counts, sizeof counts);
  }

  pid_t m_pid = -1;
  int m_report = -1;
  int m_stop = -1;
  bool m_ready = false;
};

class ServerIdentityTest : public PrintingSystemFixture {
 protected:
  static lanvo::Endpoint UnixEndpoint(const std::string& path) {
    lanvo::Endpoint endpoint;
    endpoint.kind = lanvo::Endpoint::Kind::Unix;
    endpoint.path = path;
    return endpoint;
  }
};

TEST_F(ServerIdentityTest, NothingIsSentToASocketServedByAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "serving a socket as another user needs root; run as root to check peer credentials";
  }
  ::mkdir(ParentOf(m_socket).c_str(), 0700);
  ForeignServer foreign(m_socket);
  ASSERT_TRUE(foreign.Ready());

  jobd::client::Connection connection;
  EXPECT_EQ(connection.Open(drivers::ClientEndpoint(UnixEndpoint(m_socket))), kStatusServerNotTrusted);
  EXPECT_FALSE(drivers::ServerAnswers(UnixEndpoint(m_socket)));
  EXPECT_FALSE(drivers::Listening(UnixEndpoint(m_socket)));
  // The printing-system layer neither waits for it nor takes it for its own.
  EXPECT_NE(KvsInitialize(), 0u);

  const ForeignServer::Seen seen = foreign.Stop();
  // The connections were made: the refusal came from the peer's identity.
  EXPECT_GT(seen.connections, 0);
  EXPECT_EQ(seen.bytes, 0);
}

// A socket folder others control, set up around a socket this process serves.
struct FolderCase {
  const char* name;
  void (*spoil)(const std::string& real, std::string& seen);
  bool needsRoot;
};

void OpenToGroupWrites(const std::string& real, std::string&) { ::chmod(real.c_str(), 0730); }
void OpenToOthersWrites(const std::string& real, std::string&) { ::chmod(real.c_str(), 0703); }
void GiveToAnotherUser(const std::string& real, std::string&) { (void)!::chown(real.c_str(), kOtherUid, kOtherGid); }
// The client reaches the socket through a link to its folder.
void ReachThroughALink(const std::string& real, std::string& seen) {
  seen = real + "-link";
  std::filesystem::create_directory_symlink(real, seen);
}

const FolderCase kSpoiledFolders[] = {
    {"GroupMayWrite", OpenToGroupWrites, false},
    {"OthersMayWrite", OpenToOthersWrites, false},
    {"AnotherUsersFolder", GiveToAnotherUser, true},
    {"FolderIsALink", ReachThroughALink, false},
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class SocketFolderTest : public ServerIdentityTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SocketFolderTest, NoConnectionIsMadeThroughAFolderOthersControl) {
  const FolderCase& spoiled = GetParam();
  if (spoiled.needsRoot && ::geteuid() != 0) {
    GTEST_SKIP() << "giving the folder to another user needs root";
  }
  const std::string real = m_folder + "/sockets";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  const int listener = ListeningSocket(real + "/jobd.sock", true);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  std::string folder = real;
  spoiled.spoil(real, folder);
  const std::string socket = folder + "/jobd.sock";

  jobd::client::Connection connection;
  EXPECT_EQ(connection.Open(drivers::ClientEndpoint(UnixEndpoint(socket))), kStatusServerNotTrusted);
  EXPECT_FALSE(drivers::Listening(UnixEndpoint(socket)));
  // Not even a connection reached the socket.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketFolderTest, ::testing::ValuesIn(kSpoiledFolders),
                         [](const auto& test) { return std::string(test.param.name); });

// kestravon-jobd's own side: it serves nothing in a folder it reaches
// through a link, and says why.
TEST_F(ServerIdentityTest, TheJobServerRefusesALinkedSocketFolder) {
  const std::string real = m_folder + "/sockets";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  std::filesystem::create_directory_symlink(real, m_folder + "/link");
  const std::string log = m_folder + "/jobd.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = KV_JOBD_BINARY;
  std::string socket = m_folder + "/link/jobd.sock";
  std::string database = m_folder + "/linked.db";
  std::vector<std::string> words{program, "--foreground", "--socket", socket, "--db", database};
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  std::stringstream said;
  said << std::ifstream(log).rdbuf();
  EXPECT_NE(said.str().find("is a symbolic link"), std::string::npos) << said.str();
  EXPECT_FALSE(std::filesystem::exists(real + "/jobd.sock"));
}

}  // namespace
}  // namespace kv_test
