// The kestravon-jobd program itself: acknowledged writes survive SIGKILL (those over values it kept in memory too),
// a start after SIGKILL holds nothing volatile, SIGTERM stops it cleanly, bad options and unsafe places fail with one
// sentence, a busy-polling loop sleeps once idle, it starts in the background only once it serves, a TCP secret
// is stored only as derived keys, and started the way systemd starts it, it
// serves the socket handed over to it and reports readiness and stopping.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "auth/challenge.h"
#include "process_fixture.h"
#include "test_client.h"

namespace jobd::test {
namespace {

// A close-on-exec Unix-domain socket of `type` bound to `name` (a path, or
// '@' and an abstract name), listening when asked; -1 on failure.
int UnixSocket(int type, const std::string& name, bool listening) {
  // The address starts zero-filled and the copy stops one byte short of the array, so the name in
  // sun_path ends in a NUL.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  // For a path the length counts the family field, the characters and the closing NUL: "/tmp/a"
  // has six characters, so seven bytes follow the offset.
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
  // An abstract name begins with a NUL byte and ends where the length says, not at a NUL. The '@'
  // is replaced rather than added to, so "@kv" becomes the three bytes NUL, 'k', 'v'; counting a
  // closing NUL as well would bind a different name.
  if (name[0] == '@') {
    address.sun_path[0] = '\0';
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  }
  // Close-on-exec keeps this descriptor out of the program that Spawn starts. Only the copy that
  // Spawn makes as descriptor 3 gets through, because dup2 clears the flag on the copy.
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  // listen is reached only when asked for, which lets the same helper make datagram sockets and
  // stream sockets that do not listen.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      (listening && ::listen(fd, 16) != 0)) {
    // This records a failure but does not end the test, so callers check for -1 themselves where
    // they need the descriptor.
    ADD_FAILURE() << "cannot make the socket " << name << ": " << std::strerror(errno);
    return -1;
  }
  return fd;
}

// A listening TCP socket on the loopback address (any free port).
int LoopbackListener() {
  // sin_port stays 0, which lets the kernel pick the free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    return -1;
  }
  return fd;
}

// The next datagram on `fd`, or "" when none comes within ten seconds.
std::string ReceiveNotice(int fd) {
  pollfd entry{fd, POLLIN, 0};
  // poll returns 0 on a timeout and -1 on an error; both give the empty string, which matches none
  // of the expected notices.
  if (::poll(&entry, 1, 10000) != 1) {
    return "";
  }
  char text[256] = {};
  // One recv takes one whole datagram, so two notices sent in a row are never joined. Text past
  // 255 bytes would be cut off.
  const ssize_t got = ::recv(fd, text, sizeof text - 1, 0);
  return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
}

// Three rounds each start the daemon on the same database, check the earlier rounds' items, write
// more and kill it. A fourth start checks all 120 acknowledged items and ends with a clean stop.
TEST_F(ProcessTest, AcknowledgedWritesSurviveSigkill) {
  std::vector<std::uint32_t> acknowledged;
  for (std::uint32_t round = 0; round < 3; ++round) {
    const pid_t daemon = Spawn(ServeArguments());
    auto client = ConnectWhenServing(m_socket);
    ASSERT_NE(client, nullptr);
    // Everything acknowledged in earlier rounds is there.
    for (const std::uint32_t item : acknowledged) {
      // The expected value is derived from the item number (20001 holds 140007), so a value stored
      // under the wrong item is noticed as well as a missing one.
      ASSERT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4))), item * 7)
          << "item " << item << " lost";
    }
    // Each round has its own range: 20000, 21000, then 22000. A round uses at most 60 numbers, so
    // no later write can hide the loss of an earlier one.
    const std::uint32_t first = 20000 + round * 1000;
    for (std::uint32_t item = first; item < first + 40; ++item) {
      // An item joins the list only after its kOk reply has been seen, since durability is
      // promised from that moment on.
      ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, item * 7)).status, Status::kOk);
      acknowledged.push_back(item);
    }
    // Killed with writes still in flight; those may or may not be kept.
    for (std::uint32_t item = first + 40; item < first + 60; ++item) {
      // No reply is checked and the items are not added to `acknowledged`, so the later rounds
      // claim nothing about them. They keep the daemon busy when the signal arrives.
      client->Send(ToWire(Command::kWriteItems), WriteInt32(kServerObject, item, 0, item * 7));
    }
    ::kill(daemon, SIGKILL);
    // Wait reports death by a signal as 128 plus its number, here 137. A daemon that had already
    // exited by itself would give another value and fail here.
    EXPECT_EQ(Wait(daemon), 128 + SIGKILL);
  }
  const pid_t daemon = Spawn(ServeArguments());
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  for (const std::uint32_t item : acknowledged) {
    ASSERT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4))), item * 7)
        << "item " << item << " lost";
  }
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

// Items read first (so kept in memory, present or absent) and then written
// over are the new values after SIGKILL: the write reached the database in
// the same commit.
TEST_F(ProcessTest, ValuesWrittenOverCachedOnesSurviveSigkill) {
  pid_t daemon = Spawn(ServeArguments());
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  // Each pass covers two cases: `item` is present when it is read (21000 to 21009), and `item +
  // 100` is read while absent (21100 to 21109).
  for (std::uint32_t item = 21000; item < 21010; ++item) {
    ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, 1)).status, Status::kOk);
    ASSERT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4))), 1u);
    // This read has to come before the first write to `item + 100`; otherwise the case of an
    // absent item kept in memory would not be tested.
    ASSERT_EQ(client->Call(Command::kReadItems, ReadOne(kServerObject, item + 100, 0, 3, 4)).status,
              Status::kItemNotFound);
    // The new value is the item number, which differs from the 1 written before, so a stale value
    // cannot pass for the new one.
    ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, item)).status, Status::kOk);
    ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item + 100, 0, item)).status, Status::kOk);
    // The running daemon must already answer with the new value; the same check after the restart
    // shows that the database has it too.
    ASSERT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4))), item);
  }
  ::kill(daemon, SIGKILL);
  EXPECT_EQ(Wait(daemon), 128 + SIGKILL);
  daemon = Spawn(ServeArguments());
  // The first client's connection ended with the killed daemon, so a new one has to be made before
  // anything can be read.
  client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  for (std::uint32_t item = 21000; item < 21010; ++item) {
    EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4))), item);
    EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, item + 100, 0, 3, 4))), item);
  }
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

// Nothing volatile of a killed run counts at the next start: no device is
// attached, no job runs, no bit a session set is set, even one left
// standing; finished jobs and resource strings stay.
TEST_F(ProcessTest, AStartHoldsNothingVolatileOfTheKilledRun) {
  pid_t daemon = Spawn(ServeArguments());
  auto player = ConnectWhenServing(m_socket);
  ASSERT_NE(player, nullptr);
  // The same attach call is repeated after the restart and must give the same device number, so
  // its arguments have to stay equal in both places.
  const Reply attached =
      player->Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD"));
  const std::uint32_t device = attached.Word(0);
  // Creates a job under the device and writes its state item, returning the job's number. State 3
  // stands for a job still running at the kill and state 1 for one already finished.
  const auto makeJob = [&](std::uint32_t state) {
    const std::uint32_t job =
        player->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(1).Text("job")).Word(0);
    EXPECT_EQ(player->Call(Command::kWriteItems, WriteInt32(job, kItemJobState, 0, state)).status, Status::kOk);
    return job;
  };
  const std::uint32_t running = makeJob(3);
  const std::uint32_t done = makeJob(1);
  // These bits are set through kChangeBits and must read 0 after the restart. Item 1034 below is
  // written whole with kWriteItems and must keep its 3; the two ways of writing are what the test
  // tells apart.
  for (const auto& [item, bit] : {std::pair{1033u, 0x1u}, std::pair{1036u, 0x40u}}) {
    ASSERT_EQ(player->Call(Command::kChangeBits, Payload().U32(device).U32(item).U32(0).U32(bit).U32(0)).status,
              Status::kOk);
  }
  ASSERT_EQ(player->Call(Command::kWriteItems, WriteInt32(device, 1034, 0, 3)).status, Status::kOk);
  // Sent before the kill, so the check after the restart also covers bits that remain after this
  // call.
  ASSERT_EQ(player->Call(Command::kLeaveState).status, Status::kOk);
  ASSERT_EQ(player->Call(Command::kWriteString, Payload().U32(5).Text("kept")).status, Status::kOk);
  ::kill(daemon, SIGKILL);
  EXPECT_EQ(Wait(daemon), 128 + SIGKILL);

  daemon = Spawn(ServeArguments());
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  // This has to be asked before the attach further down, which would make a device present again.
  EXPECT_EQ(client->Call(Command::kGetDeviceId).status, Status::kDeviceAbsent);
  // The job left in state 3 is ended by the new start and given a status saying why, while the
  // finished job keeps its state 1.
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(running, kItemJobState, 0, 3, 4))), kJobStateEnded);
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(running, kItemJobStatus, 0, 3, 4))),
            kJobStatusRunnerEnded);
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(done, kItemJobState, 0, 3, 4))), 1u);
  const Reply kept = client->Call(Command::kReadString, Payload().U32(5));
  EXPECT_EQ(kept.status, Status::kOk);
  // Attaching with the same arguments finds the earlier device again, so the reads that follow
  // look at the very items written before the kill.
  ASSERT_EQ(client->Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD"))
                .Word(0),
            device);
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(device, 1033, 0, 3, 4))), 0u);
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(device, 1036, 0, 3, 4))), 0u);
  // A value written whole is no session's bits: a device's report, kept.
  EXPECT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(device, 1034, 0, 3, 4))), 3u);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

TEST_F(ProcessTest, SigtermEndsSessionsAndRemovesTheSocket) {
  const pid_t daemon = Spawn(ServeArguments());
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  ::kill(daemon, SIGTERM);
  // Waiting for the exit first makes the next two checks definite: by then the connection must be
  // closed and the socket file gone.
  EXPECT_EQ(Wait(daemon), 0);
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_FALSE(std::filesystem::exists(m_socket));
  // The database is free for the next daemon.
  const pid_t next = Spawn(ServeArguments());
  // The next daemon gets the same socket and database paths, so a lock or file left by the first
  // one would keep it from serving.
  EXPECT_NE(ConnectWhenServing(m_socket), nullptr);
  ::kill(next, SIGTERM);
  EXPECT_EQ(Wait(next), 0);
}

// One start that must fail. `says` is a part of the expected sentence, and "FOLDER" in an argument
// stands for the test's own folder, which does not exist yet when the table is built.
struct RefusedStart {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;
};

// ProcessTest is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusedStartTest : public ProcessTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, FailsWithOneSentence) {
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    argument = std::regex_replace(argument, std::regex("FOLDER"), m_folder);
  }
  ::mkdir((m_folder + "/open").c_str(), 0755);
  ::chmod((m_folder + "/open").c_str(), 0755);
  // Run returns only once the program has exited, so a start that is wrongly accepted in the
  // foreground shows up as a hanging test.
  const Finished finished = Run(arguments);
  EXPECT_NE(finished.exitCode, 0);
  // One newline in all of standard error means exactly one line: no second message and no usage
  // text after it.
  EXPECT_EQ(std::count(finished.errors.begin(), finished.errors.end(), '\n'), 1) << finished.errors;
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(finished.errors.rfind("kestravon-jobd: ", 0), 0u) << finished.errors;
  EXPECT_NE(finished.errors.find(GetParam().says), std::string::npos) << finished.errors;
}

// The numbers lie just past a limit where there is one: 1001 is one more than the busy-poll time
// accepted elsewhere in these tests, and 4294967296 is 2^32, which would become 0 if cut to 32
// bits. The last two cases differ only in --foreground, so a background start must also report the
// failure through the process that was started.
const RefusedStart kRefused[] = {
    {"unknown option", {"--bogus"}, "unknown option --bogus"},
    {"port without number", {"--tcp"}, "--tcp needs a value"},
    {"port out of range", {"--tcp", "70000"}, "is not a port number"},
    {"empty event limit", {"--max-events", "0"}, "is not an event queue limit"},
    {"busy-poll past a millisecond", {"--busy-poll", "1001"}, "is not a busy-poll time"},
    {"empty item quota", {"--max-item-bytes", "0"}, "is not an item value quota"},
    {"item quota past 32 bits", {"--max-item-bytes=4294967296"}, "is not an item value quota"},
    {"no job history", {"--job-history", "0"}, "is not a number of finished jobs to keep per device"},
    {"socket folder open to others",
     {"--foreground", "--socket", "FOLDER/open/jobd.sock", "--db", "FOLDER/data/jobd.db"},
     "can be reached by other users"},
    {"in the background too",
     {"--socket", "FOLDER/open/jobd.sock", "--db", "FOLDER/data/jobd.db"},
     "can be reached by other users"},
};

// The case names contain spaces, which gtest does not allow in test names, so they go through
// CaseName.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedStartTest, ::testing::ValuesIn(kRefused),
                         [](const auto& test) { return CaseName(test.param.name); });

// The quota on one user's item values: --max-item-bytes, else the profile's
// key, else 16 MiB; a key that is not a number stops the start.
TEST_F(ProcessTest, TheItemQuotaComesFromTheOptionElseTheProfile) {
  const std::string profile = m_folder + "/kestravon.ini";
  // The innermost braces are one name and value pair, the next the list of pairs, the outermost
  // the Launch itself; no descriptor is handed over and the file limit is left alone.
  const Launch launch{{{"KESTRAVON_PROFILE", profile}}};
  const auto serve = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = ServeArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Spawn(arguments, "/dev/null", "/dev/null", launch);
  };
  // Four-byte values written until one is refused: how many fit.
  const auto valuesThatFit = [&](std::uint32_t first) {
    // Returns how many new values were accepted, counting from `first`. Each call needs a range of
    // items not written before, because an item written earlier is already charged.
    auto client = ConnectWhenServing(m_socket);
    if (client == nullptr) {
      return 0u;
    }
    std::uint32_t item = first;
    // The bound of ten ends the loop even when no quota applies; the write after it then succeeds
    // and the status check fails.
    while (item < first + 10 &&
           client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, 1)).status == Status::kOk) {
      ++item;
    }
    // The loop stops without keeping the status, so the refused write is sent once more to see why
    // it was refused.
    const Status last = client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, 1)).status;
    EXPECT_EQ(last, Status::kItemQuotaExceeded);
    return item - first;
  };
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the program starts.
  std::ofstream(profile) << "[Kestravon Job Server]\nMax Item Bytes=12\n";
  ::chmod(profile.c_str(), 0600);
  pid_t daemon = serve({});
  // Twelve bytes hold three four-byte values: 3000 to 3002 are accepted and 3003 is refused.
  EXPECT_EQ(valuesThatFit(3000), 3u);
  ::kill(daemon, SIGTERM);
  ASSERT_EQ(Wait(daemon), 0);
  // What was written stays charged after a restart; the option wins over the profile.
  daemon = serve({"--max-item-bytes", "20"});
  // Of the 20 bytes, 12 are still charged from the first run, which leaves 8, or two values. If
  // the profile won, none would fit; if the old charge were forgotten, five would.
  EXPECT_EQ(valuesThatFit(3100), 2u);
  ::kill(daemon, SIGTERM);
  ASSERT_EQ(Wait(daemon), 0);

  // Writing again replaces the text but keeps the file's 0600 mode, so no second chmod is needed.
  std::ofstream(profile) << "[Kestravon Job Server]\nMax Item Bytes=lots\n";
  // This start has to end by itself, so it goes through Run, which also collects the error text.
  const Finished refused = Run(ServeArguments(), "/dev/null", launch);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("Max Item Bytes lots is not an item value quota"), std::string::npos)
      << refused.errors;
}

// The profile's Job History bounds the finished jobs a device keeps; a
// value out of range stops the start.
TEST_F(ProcessTest, TheJobHistoryComesFromTheProfile) {
  const std::string profile = m_folder + "/kestravon.ini";
  const Launch launch{{{"KESTRAVON_PROFILE", profile}}};
  std::ofstream(profile) << "[Kestravon Job Server]\nJob History=1\n";
  ::chmod(profile.c_str(), 0600);
  const pid_t daemon = Spawn(ServeArguments(), "/dev/null", "/dev/null", launch);
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  const std::uint32_t device =
      client->Call(Command::kAttachDevice, Payload().U32(11).Bytes(std::vector<std::uint8_t>(16)).Text("MFD 11"))
          .Word(0);
  std::vector<std::uint32_t> jobs;
  // With a history of one, the second finished job pushes out the first, so the order in `jobs`
  // decides which one may go.
  for (int i = 0; i < 2; ++i) {
    jobs.push_back(
        client->Call(Command::kCreateObject, Payload().U16(5).U16(0).U32(device).U32(1).Text("Done")).Word(0));
    ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(jobs.back(), 1001, 0, 1)).status, Status::kOk);
  }
  const auto exists = [&](std::uint32_t job) {
    return client->Call(Command::kGetObject, Payload().U32(job)).status == Status::kOk;
  };
  // The first job may still exist for a moment after the second write is acknowledged, so its
  // removal is awaited for up to ten seconds, asking every 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (exists(jobs[0]) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(exists(jobs[0]));
  // The newer job must remain: this catches a daemon that drops every finished job instead of
  // keeping one.
  EXPECT_TRUE(exists(jobs[1]));
  ::kill(daemon, SIGTERM);
  ASSERT_EQ(Wait(daemon), 0);

  std::ofstream(profile) << "[Kestravon Job Server]\nJob History=0\n";
  const Finished refused = Run(ServeArguments(), "/dev/null", launch);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("Job History 0 is not a number of finished jobs to keep per device"), std::string::npos)
      << refused.errors;
}

TEST_F(ProcessTest, OneDaemonPerDatabase) {
  const pid_t daemon = Spawn(ServeArguments());
  // The first daemon has to be serving before the others start; otherwise one of them could take
  // the database or the socket first.
  ASSERT_NE(ConnectWhenServing(m_socket), nullptr);
  // Only the database is shared here, and only the socket in the third start below, so each
  // refusal can have just one cause.
  const Finished second = Run({"--foreground", "--socket", m_folder + "/run/other.sock", "--db", m_db});
  EXPECT_NE(second.exitCode, 0);
  EXPECT_NE(second.errors.find("another kestravon-jobd is using the database"), std::string::npos) << second.errors;
  const Finished third = Run({"--foreground", "--socket", m_socket, "--db", m_folder + "/data/other.db"});
  EXPECT_NE(third.errors.find("another kestravon-jobd is already serving"), std::string::npos) << third.errors;
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

// The state letter of the daemon's loop thread (its main thread), from /proc.
char ThreadState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses before the state and may itself contain spaces or
  // parentheses, so the last ") " is searched for. In "12 (a b) S 1" the letter after it is 'S'.
  const std::size_t close = text.rfind(") ");
  // An unreadable or vanished entry gives '?', which makes the comparison with a row of 'S' fail.
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// With --busy-poll the loop answers as before and, once requests stop, goes
// to sleep within its bound instead of spinning on.
TEST_F(ProcessTest, ABusyPollingDaemonAnswersAndThenSleeps) {
  std::vector<std::string> arguments = ServeArguments();
  // The option counts microseconds: 1000 is the 1 ms bound, and 1001 is refused in the table
  // above.
  arguments.insert(arguments.end(), {"--busy-poll", "1000"});
  const pid_t daemon = Spawn(arguments);
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  for (int request = 0; request < 200; ++request) {
    ASSERT_EQ(client->Call(Command::kServerInfo).status, Status::kOk) << "request " << request;
  }
  // Far beyond the 1 ms bound, even on a busy machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string states;
  // Twenty samples 5 ms apart look at about a tenth of a second, so a loop that keeps spinning can
  // hardly pass by a lucky moment.
  for (int sample = 0; sample < 20; ++sample) {
    states += ThreadState(daemon);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(states, std::string(20, 'S')) << "the loop thread's states while idle";
  // A sleeping loop must still wake for a new request.
  EXPECT_EQ(client->Call(Command::kServerInfo).status, Status::kOk);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

TEST_F(ProcessTest, InTheBackgroundItReturnsOnceItServes) {
  // Without --foreground, Run waits only for the starting process, whose exit code 0 has to mean
  // that the daemon already serves.
  const Finished starter = Run({"--socket", m_socket, "--db", m_db});
  ASSERT_EQ(starter.exitCode, 0) << starter.errors;
  // One attempt without WaitFor is deliberate: retrying would hide a starter that returns too
  // early.
  auto client = TestClient::ConnectLocal(m_socket);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(client->HelloLogin(ClientKind::kTool), 0u);
  // The daemon is not the process Spawn started, so it is not in m_running and TearDown will not
  // stop it. Its number is taken from the connection, and the test has to end it itself.
  const int pid = client->PeerPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(client->WaitClosed());
  // Wait cannot be used on a process that is not the test's child. Signal 0 delivers nothing and
  // only asks whether the process exists.
  EXPECT_TRUE(WaitFor([&] { return ::kill(pid, 0) != 0; }));
}

// Started as systemd starts a socket-activated service: the socket listens
// before the job server runs, and its first client waits in the backlog.
TEST_F(ProcessTest, ServesTheHandedOverSocketAndLeavesItInPlace) {
  // The folder must exist before the socket can be bound in it, and mode 0700 matters because a
  // socket that others can reach is refused.
  ASSERT_EQ(::mkdir((m_folder + "/run").c_str(), 0700), 0);
  const int listener = UnixSocket(SOCK_STREAM, m_socket, true);
  ASSERT_GE(listener, 0);
  // The kernel completes the connection as soon as the socket listens, so this succeeds with no
  // daemon running; the login has to wait until one accepts.
  auto early = TestClient::ConnectLocal(m_socket);
  ASSERT_NE(early, nullptr);

  // The test keeps its own copy of the descriptor open, so the socket goes on listening after this
  // daemon exits and can be handed over again.
  const pid_t daemon = Spawn(ServeArguments(), "/dev/null", "/dev/null", Launch{{}, listener});
  EXPECT_NE(early->HelloLogin(ClientKind::kTool), 0u);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
  EXPECT_TRUE(early->WaitClosed());
  // The socket belongs to whoever handed it over: it stays, and a job server
  // started on it again serves it.
  EXPECT_TRUE(std::filesystem::is_socket(m_socket));
  const pid_t again = Spawn(ServeArguments(), "/dev/null", "/dev/null", Launch{{}, listener});
  EXPECT_NE(ConnectWhenServing(m_socket), nullptr);
  ::kill(again, SIGTERM);
  EXPECT_EQ(Wait(again), 0);
  EXPECT_TRUE(std::filesystem::is_socket(m_socket));
  ::close(listener);
}

TEST_F(ProcessTest, ASocketHandedToAnotherProcessIsNotTaken) {
  // Process 1 is not the started program, so the variables are meant for someone else. The
  // descriptor stays -1 because Spawn would otherwise overwrite both variables with matching ones.
  const pid_t daemon =
      Spawn(ServeArguments(), "/dev/null", "/dev/null", Launch{{{"LISTEN_PID", "1"}, {"LISTEN_FDS", "1"}}, -1});
  EXPECT_NE(ConnectWhenServing(m_socket), nullptr);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
  // It made its own socket, so it removed it.
  EXPECT_FALSE(std::filesystem::exists(m_socket));
}

// One descriptor the program must refuse. `make` is a function because the descriptor has to be
// created in the test's folder, which is known only once the test runs; the test closes it
// afterwards.
struct RefusedHandover {
  const char* name;
  std::function<int(const std::string& folder)> make;  // the descriptor to hand over
  const char* says;
};

class RefusedHandoverTest : public ProcessTest, public ::testing::WithParamInterface<RefusedHandover> {};

TEST_P(RefusedHandoverTest, FailsWithOneSentence) {
  ASSERT_EQ(::mkdir((m_folder + "/run").c_str(), 0700), 0);
  const int handed = GetParam().make(m_folder);
  // A negative descriptor would make Spawn hand nothing over, and Run would then wait on a daemon
  // that serves normally.
  ASSERT_GE(handed, 0);
  const Finished finished = Run(ServeArguments(), "/dev/null", Launch{{}, handed});
  ::close(handed);
  EXPECT_NE(finished.exitCode, 0);
  EXPECT_EQ(std::count(finished.errors.begin(), finished.errors.end(), '\n'), 1) << finished.errors;
  // The whole beginning of the sentence is fixed, so the message must name the handed-over
  // descriptor and not merely some failure.
  EXPECT_EQ(finished.errors.rfind("kestravon-jobd: the socket handed over by the service manager (descriptor 3) ", 0),
            0u)
      << finished.errors;
  EXPECT_NE(finished.errors.find(GetParam().says), std::string::npos) << finished.errors;
}

// Cases are right in other respects where possible: the TCP socket is a listening stream socket,
// so only its family is wrong, and the abstract one listens too.
const RefusedHandover kRefusedHandovers[] = {
    {"a file",
     [](const std::string& folder) { return ::open((folder + "/file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); },
     "is not a socket"},
    {"a datagram socket",
     [](const std::string& folder) { return UnixSocket(SOCK_DGRAM, folder + "/run/jobd.sock", false); },
     "is not a stream socket"},
    {"a stream socket that does not listen",
     [](const std::string& folder) { return UnixSocket(SOCK_STREAM, folder + "/run/jobd.sock", false); },
     "is not listening"},
    {"a TCP socket", [](const std::string&) { return LoopbackListener(); }, "is not a Unix-domain socket"},
    {"an abstract socket",
     [](const std::string& folder) {
       // Abstract names are not files and are shared with other processes, so the random folder
       // name is added to keep parallel runs apart.
       return UnixSocket(SOCK_STREAM, "@kv-handed-" + std::filesystem::path(folder).filename().string(), true);
     },
     "is not bound to a path"},
    {"a socket others can reach",
     [](const std::string& folder) {
       ::mkdir((folder + "/open").c_str(), 0755);
       ::chmod((folder + "/open").c_str(), 0755);
       // The socket file exists only once it is bound, so its mode can be widened only after this
       // call. Both the folder and the socket are opened up, since a closed folder alone would
       // keep others out.
       const int fd = UnixSocket(SOCK_STREAM, folder + "/open/jobd.sock", true);
       ::chmod((folder + "/open/jobd.sock").c_str(), 0666);
       return fd;
     },
     "can be reached by other users"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedHandoverTest, ::testing::ValuesIn(kRefusedHandovers),
                         [](const auto& test) { return CaseName(test.param.name); });

// $NOTIFY_SOCKET as a path or, with '@', as an abstract name.
class ReadinessTest : public ProcessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadinessTest, ReportsReadyOnceItServesAndStoppingAtSigterm) {
  // Either form contains the random folder name, so a notice from another test's daemon cannot
  // arrive here.
  const std::string name =
      GetParam() ? "@kv-notify-" + std::filesystem::path(m_folder).filename().string() : m_folder + "/notify";
  // Bound before the daemon starts, so the first notice already has somewhere to go. A datagram
  // socket needs no listen.
  const int notices = UnixSocket(SOCK_DGRAM, name, false);
  ASSERT_GE(notices, 0);
  const pid_t daemon = Spawn(ServeArguments(), "/dev/null", "/dev/null", Launch{{{"NOTIFY_SOCKET", name}}, -1});
  EXPECT_EQ(ReceiveNotice(notices), "READY=1");
  // Ready means serving: the first connection is answered without waiting for it.
  auto client = TestClient::ConnectLocal(m_socket);
  ASSERT_NE(client, nullptr);
  EXPECT_NE(client->HelloLogin(ClientKind::kTool), 0u);
  ::kill(daemon, SIGTERM);
  // The notice stays queued in the test's socket even if the daemon exits at once. It must be the
  // very next datagram after READY=1.
  EXPECT_EQ(ReceiveNotice(notices), "STOPPING=1");
  EXPECT_EQ(Wait(daemon), 0);
  ::close(notices);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReadinessTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Abstract" : "Path"; });

TEST_F(ProcessTest, ATcpSecretIsKeptOnlyAsDerivedKeys) {
  const std::string secret = "correct horse battery staple";
  const std::string input = m_folder + "/secret.txt";
  std::ofstream(input) << secret << "\n";
  // The secret is read from standard input, and the run ends before any daemon opens the same
  // database.
  const Finished stored = Run({"--db", m_db, "--set-secret", "alice"}, input);
  ASSERT_EQ(stored.exitCode, 0) << stored.errors;

  const std::string log = m_folder + "/log.txt";
  std::vector<std::string> arguments = ServeArguments();
  // Port 0 lets the system choose a free port, so the number has to be read from the log.
  arguments.insert(arguments.end(), {"--tcp", "0"});
  const pid_t daemon = Spawn(arguments, log);
  ASSERT_NE(ConnectWhenServing(m_socket), nullptr);
  std::smatch port;
  std::string text;
  // `port` refers to places inside `text`, so both live outside the lambda; a match into a local
  // string would dangle once the lambda returned.
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream file(log);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return std::regex_search(text, port, std::regex("127\\.0\\.0\\.1:([0-9]+)"));
  }));
  auto client = TestClient::ConnectTcp(static_cast<std::uint16_t>(std::stoi(port[1])));
  ASSERT_NE(client, nullptr);
  // Only Hello is sent here. The login waits until the proof has been accepted.
  ASSERT_EQ(client->Hello().status, Status::kOk);
  auth::Nonce clientNonce{1, 2, 3};
  const Reply challenge =
      client->Call(Command::kAuthStart, Payload().Text("alice").Bytes({clientNonce.begin(), clientNonce.end()}));
  ASSERT_EQ(challenge.status, Status::kOk);
  auth::Salt salt{};
  // The challenge payload begins with the salt, and the server's nonce starts at byte 20.
  std::copy_n(challenge.payload.begin(), salt.size(), salt.begin());
  auth::Nonce serverNonce{};
  std::copy_n(challenge.payload.begin() + 20, serverNonce.size(), serverNonce.begin());
  const auth::Binding binding = client->Binding();
  // The proof covers the user name, both nonces and this connection's binding, so it does not fit
  // another exchange. The secret is used only on the client's side and is never sent.
  const auto message = auth::AuthMessage("alice", clientNonce, serverNonce, binding);
  const auth::Key proof = auth::ClientProof(secret, salt, challenge.Word(4), message);
  EXPECT_EQ(client->Call(Command::kAuthProof, Payload()
                                                  .Bytes({binding.channel.begin(), binding.channel.end()})
                                                  .Bytes({binding.serverKey.begin(), binding.serverKey.end()})
                                                  .Bytes({proof.begin(), proof.end()}))
                .status,
            Status::kOk);
  EXPECT_NE(client->Login(ClientKind::kApplication), 0u);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);

  // Neither the database nor the log holds the secret.
  for (const std::string& file : {m_db, log}) {
    // The daemon has exited by now, so both files are read in their final state, byte for byte.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
  }
}

// The fingerprint the log names once the daemon serves TCP; "" when it does not.
std::string ServedFingerprint(const std::string& log) {
  std::string text;
  std::smatch found;
  WaitFor([&] {
    std::ifstream file(log);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The dot in the version is escaped, and the group keeps only the "SHA256:" part, the form
    // PrintedFingerprint is compared in.
    return std::regex_search(text, found, std::regex("over TLS 1\\.3 as (SHA256:[0-9A-F:]+)"));
  });
  // A failed search leaves `found` empty, so running out of time gives "", which never equals a
  // printed fingerprint.
  return found.empty() ? "" : found[1].str();
}

std::string PrintedFingerprint(const std::string& db) {
  // The command passes through a shell unquoted, so the paths must contain no spaces or special
  // characters; the fixture's folder names have none.
  const std::string command = std::string(KV_JOBD_BINARY) + " --db " + db + " --fingerprint";
  FILE* output = ::popen(command.c_str(), "r");
  char line[256] = {};
  const bool read = output != nullptr && std::fgets(line, sizeof line, output) != nullptr;
  if (output != nullptr) {
    ::pclose(output);
  }
  // Cuts the line at its newline; with no output at all the result is empty and the caller's
  // length check fails.
  return read ? std::string(line, std::strcspn(line, "\n")) : "";
}

TEST_F(ProcessTest, TheTlsKeyIsMadeOncePrivateAndItsFingerprintShown) {
  const std::string printed = PrintedFingerprint(m_db);
  // "SHA256:" is 7 characters, and 32 bytes as two hex digits each with colons between them take
  // 32 * 3 - 1 = 95, so 102 in all.
  ASSERT_EQ(printed.size(), 7u + 32 * 3 - 1) << printed;
  struct stat key {};
  ASSERT_EQ(::stat((m_db + ".key").c_str(), &key), 0);
  // The mask drops the file type and leaves the permission bits: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(key.st_mode & 0777, 0600u);

  // Serving TCP, it keeps that key across starts.
  std::vector<std::string> arguments = ServeArguments();
  arguments.insert(arguments.end(), {"--tcp", "0"});
  for (int start = 0; start < 2; ++start) {
    // Each start has its own log, so the second cannot be judged by a line the first one wrote.
    const std::string log = m_folder + "/log" + std::to_string(start) + ".txt";
    const pid_t daemon = Spawn(arguments, log);
    // Both starts must show the fingerprint printed before any daemon ran, so neither may make a
    // new key.
    EXPECT_EQ(ServedFingerprint(log), printed);
    ::kill(daemon, SIGTERM);
    EXPECT_EQ(Wait(daemon), 0);
  }

  // A key others may read is refused; a removed one is made anew, unlike the old.
  ::chmod((m_db + ".key").c_str(), 0640);
  const Finished refused = Run(arguments);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("the TLS key " + m_db + ".key is not a file of this user that only this user may read"),
            std::string::npos)
      << refused.errors;
  ::unlink((m_db + ".key").c_str());
  // With the key file gone, asking for the fingerprint makes a new key; its fingerprint has the
  // same form but must differ from the first.
  const std::string fresh = PrintedFingerprint(m_db);
  EXPECT_EQ(fresh.size(), printed.size());
  EXPECT_NE(fresh, printed);
}

}  // namespace
}  // namespace jobd::test
