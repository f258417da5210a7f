// The temporary profile and the kestravon-jobd processes of a test.
#include "peripheral_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "client/client.h"
#include "services/corsyn.h"

namespace kv_test {

// Gives each test a temporary folder with its own profile, socket and database, and runs job
// servers as child processes on them. SetUp must run before a daemon is started, because it fixes
// the default paths. A daemon is either started at once and polled until it accepts a connection,
// or left to start at the first connection to a socket opened for it. Both ways record the pid in
// m_daemons, from which TearDown stops whatever still runs before it deletes the folder.
bool Answers(const std::string& socket) {
  jobd::client::Connection connection;
  jobd::client::Endpoint endpoint;
  endpoint.path = socket;
  return connection.Open(endpoint) == 0;
}

// waitpid gives 0 only for a child that has not ended. It also reaps one that has, and a pid that
// is not a child counts as not running.
bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// Binding to port 0 lets the kernel pick a free port. The number is not held after the return, so
// a caller can leave it unanswered or give it to a daemon.
int ClosedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(probe);
  return ntohs(address.sin_port);
}

// The profile variable is set before the first write, so that the entries land in the temporary
// profile.
void PeripheralFixture::SetUp() {
  char pattern[] = "/tmp/kv-peripheral-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  m_folder = pattern;
  m_socket = m_folder + "/run/jobd.sock";
  m_database = m_folder + "/data/jobd.db";
  ::setenv("KESTRAVON_PROFILE", (m_folder + "/kestravon.ini").c_str(), 1);
  ASSERT_EQ(WrtProfileString("Kestravon Job Server", "Socket", m_socket.c_str()), 0u);
  ASSERT_EQ(WrtProfileString("Kestravon Job Server", "Database", m_database.c_str()), 0u);
}

void PeripheralFixture::TearDown() {
  // Walks a copy, because StopDaemon erases from m_daemons.
  for (const pid_t pid : std::vector<pid_t>(m_daemons)) {
    StopDaemon(pid);
  }
  ::unsetenv("KESTRAVON_PROFILE");
  std::filesystem::remove_all(m_folder);
}

pid_t PeripheralFixture::StartDaemon(const std::string& socket, const std::string& database, bool testFaults,
                                     const std::vector<std::string>& options) {
  const std::string where = socket.empty() ? m_socket : socket;
  const std::string data = database.empty() ? m_database : database;
  std::vector<std::string> words{KV_JOBD_BINARY, "--foreground", "--socket", where, "--db", data};
  if (testFaults) words.emplace_back("--test-faults");
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must be complete by now; growing it later
  // could move them.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test that dies must not leave its job server holding the test's output.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int quiet = ::open("/dev/null", O_RDWR);
    ::dup2(quiet, STDOUT_FILENO);
    ::execv(KV_JOBD_BINARY, argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "cannot fork";
    return 0;
  }
  // Recorded before the wait, so TearDown also stops a daemon that never answers.
  m_daemons.push_back(pid);
  if (!WaitFor([&] { return Answers(where); })) {
    ADD_FAILURE() << "kestravon-jobd does not serve " << where;
    return 0;
  }
  return pid;
}

// Returns without probing the socket, since a probe would itself be the first use. The shell
// replaces itself with the daemon, so the returned pid stays valid for StopDaemon.
pid_t PeripheralFixture::ActivateOnFirstUse(std::chrono::milliseconds startDelay) {
  const std::string folder = std::filesystem::path(m_socket).parent_path();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if ((::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) || listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(m_socket.c_str(), 0600) != 0 || ::listen(listener, 16) != 0) {
    ADD_FAILURE() << "cannot listen on " << m_socket << ": " << std::strerror(errno);
    return 0;
  }
  // A shell names itself in LISTEN_PID and becomes the daemon, so the child
  // does nothing after fork but wait, move the socket to 3 and exec.
  std::vector<std::string> words{"/bin/sh",   "-c",       "export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\" \"$@\"",
                                 KV_JOBD_BINARY, "--foreground", "--socket",
                                 m_socket,  "--db",     m_database};
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  // 1500 ms becomes 1 s and 500000000 ns, as the nanosecond part must stay below one second.
  const timespec delay{static_cast<time_t>(startDelay.count() / 1000),
                       static_cast<long>(startDelay.count() % 1000) * 1000000L};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // poll sees the connection without accepting it, so it stays queued for the daemon. An
    // interrupted poll is repeated.
    pollfd first{listener, POLLIN, 0};
    while (::poll(&first, 1, -1) != 1) {
    }
    ::nanosleep(&delay, nullptr);
    // The copy made by dup2 stays open across exec. If the listener is already 3, dup2 would
    // change nothing, so its close-on-exec flag is cleared instead.
    if (listener == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(listener, 3) != 3) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(listener);
  if (pid < 0) {
    ADD_FAILURE() << "cannot fork";
    return 0;
  }
  m_daemons.push_back(pid);
  return pid;
}

void PeripheralFixture::StopDaemon(pid_t pid) {
  // A pid not on the list gets no signal, so a second stop does nothing.
  if (std::erase(m_daemons, pid) == 0) {
    return;
  }
  ::kill(pid, SIGTERM);
  // Waits until the child is reaped, and starts over when a signal interrupts the wait.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kv_test
