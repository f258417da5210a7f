// The printing-system layer keeps the job server it started running: a
// daemon killed under it is started again on the same socket and database,
// after growing pauses; one that someone else started meanwhile is left
// alone; the layer's stop ends the supervision and the daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "jobd_supervisor.h"
#include "peripheral_fixture.h"
#include "printing_system_fixture.h"
#include "services/drivers.h"

namespace kv_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct DelayStep {
  bool failedStart;               // a start that did not come to serve, else an end
  std::chrono::seconds ranFor;    // for an end: how long the daemon served
  milliseconds expected;
};

// A run of ends and failed starts with the pause each one gives.
TEST(RestartDelaysTest, GrowFromHalfASecondToThirtyAndStartOverAfterAMinuteOfService) {
  const DelayStep steps[] = {
      {false, seconds(0), milliseconds(500)},   {false, seconds(5), milliseconds(1000)},
      {true, seconds(0), milliseconds(2000)},   {true, seconds(0), milliseconds(4000)},
      {false, seconds(59), milliseconds(8000)}, {true, seconds(0), milliseconds(16000)},
      {true, seconds(0), milliseconds(30000)},  {true, seconds(0), milliseconds(30000)},
      {false, seconds(60), milliseconds(500)},  {false, seconds(1), milliseconds(1000)},
  };
  drivers::RestartDelays delays;
  int index = 0;
  for (const DelayStep& step : steps) {
    const milliseconds pause = step.failedStart ? delays.AfterFailedStart() : delays.AfterEnd(step.ranFor);
    EXPECT_EQ(pause, step.expected) << "step " << index;
    ++index;
  }
}

// The process that listens at the socket (0 when none).
pid_t ListenerOf(const std::string& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  pid_t pid = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) pid = credentials.pid;
  }
  ::close(fd);
  return pid;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class JobdSupervisionTest : public PrintingSystemFixture {};

TEST_F(JobdSupervisionTest, ADaemonKilledUnderTheLayerIsStartedAgainUntilTheLayerStops) {
  ASSERT_EQ(KvsInitialize(), 0u);
  for (int round = 0; round < 2; ++round) {
    const pid_t first = ListenerOf(m_socket);
    ASSERT_NE(first, 0) << "round " << round;
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The killed run leaves its socket file and its lock behind.
    ASSERT_TRUE(WaitFor([&] {
      const pid_t now = ListenerOf(m_socket);
      return now != 0 && now != first && Answers(m_socket);
    })) << "round " << round;
  }
  const pid_t last = ListenerOf(m_socket);
  KvsShutdown();
  EXPECT_FALSE(Answers(m_socket));
  EXPECT_TRUE(WaitFor([&] { return !Alive(last); }));
}

TEST_F(JobdSupervisionTest, AJobServerSomeoneElseStartsAfterTheEndIsLeftAloneAndNotStopped) {
  ASSERT_EQ(KvsInitialize(), 0u);
  const pid_t started = ListenerOf(m_socket);
  ASSERT_NE(started, 0);
  // Another job server (with a database of its own) takes the socket's name
  // over before the started one ends.
  ASSERT_EQ(::unlink(m_socket.c_str()), 0);
  const pid_t other = StartDaemon("", m_folder + "/other.db");
  ASSERT_NE(other, 0);
  ASSERT_EQ(::kill(started, SIGKILL), 0);
  // Past the first pause, when a new daemon would have been started.
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(ListenerOf(m_socket), other);
  KvsShutdown();
  EXPECT_TRUE(Running(other));
  EXPECT_TRUE(Answers(m_socket));
}

}  // namespace
}  // namespace kv_test
