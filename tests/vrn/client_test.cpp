// The shared client connection on its own: endpoints as text, the TCP proof
// with the user's secret from its documented sources, the server's key
// pinned in the known-servers file, and the limits on every wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "client/known_servers.h"
#include "vrn_fixture.h"

// Exercises the job client's connection layer against a live daemon, a hand-written plain TCP
// server and known-servers files made in temporary folders. The daemon tests first store a secret
// through the daemon program, restart the daemon with TCP, and then learn its port and key
// fingerprint by reading its log, so nothing may ask for the TCP endpoint before that restart. The
// pinning tests skip the network: they write a file, set its mode, call the check and then count
// or reread the lines to see what was recorded. Environment variables and the fixture's folder are
// the state shared between steps, and teardown clears the variables.
extern char** environ;

namespace vrn_test {
namespace {

using jobd::client::Connection;
using jobd::client::Endpoint;
using SteadyClock = std::chrono::steady_clock;

// One row of the endpoint table. The formatted text is compared when parsing succeeds, so rows
// with valid false leave it empty.
struct EndpointText {
  const char* text;
  bool valid;
  const char* formatted;
};

class EndpointTest : public ::testing::TestWithParam<EndpointText> {};

TEST_P(EndpointTest, ParsesAndFormats) {
  const EndpointText& endpoint = GetParam();
  const auto parsed = jobd::client::ParseEndpoint(endpoint.text);
  ASSERT_EQ(parsed.has_value(), endpoint.valid);
  if (parsed) {
    EXPECT_EQ(jobd::client::FormatEndpoint(*parsed), endpoint.formatted);
  }
}

// A bare absolute path gains the unix: prefix when formatted, while a relative one is rejected.
// Port 0 and port 70000 fall on either side of the valid range 1 to 65535, and an empty host or an
// empty path is refused as well.
const EndpointText kEndpoints[] = {
    {"unix:/run/x.sock", true, "unix:/run/x.sock"}, {"/run/x.sock", true, "unix:/run/x.sock"},
    {"tcp:127.0.0.1:7001", true, "tcp:127.0.0.1:7001"}, {"tcp:[::1]:7001", true, "tcp:[::1]:7001"},
    {"tcp:localhost:0", false, ""},   {"tcp:127.0.0.1:70000", false, ""},
    {"tcp::7001", false, ""},         {"unix:", false, ""},
    {"relative.sock", false, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, EndpointTest, ::testing::ValuesIn(kEndpoints),
                         [](const auto& testCase) { return CaseName(testCase.param.text); });

// Copies the name into a string at once, because getpwuid returns storage that a later call may
// overwrite. The effective user must have an entry in the user database.
std::string AccountName() { return ::getpwuid(::geteuid())->pw_name; }

class ClientTest : public VrnFixture {
 protected:
  // The environment belongs to the whole process, so a variable left set here would choose the
  // secret source for tests that run afterwards.
  void TearDown() override {
    ::unsetenv("KESTRAVON_JOBD_SECRET");
    ::unsetenv("KESTRAVON_JOBD_SECRET_FILE");
    ::unsetenv("XDG_CONFIG_HOME");
    VrnFixture::TearDown();
  }

  // Stores this user's secret with the daemon program, then serves TCP too.
  void ServeTcpWithSecret(const std::string& secret) {
    // The secret reaches the daemon program on standard input, through a file, and so does not
    // appear among its arguments.
    const std::string input = m_folder + "/secret-input.txt";
    std::ofstream(input) << secret << "\n";
    std::vector<std::string> arguments{KV_JOBD_BINARY, "--db", m_db, "--set-secret", AccountName()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
      // These pointers lead into the strings of the vector above, which therefore must not change
      // or go away before the spawn.
      argv.push_back(argument.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 0 is opened in the child, so the test's own standard input stays as it was.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself rather than -1, hence the comparison with 0.
    ASSERT_EQ(::posix_spawn(&pid, KV_JOBD_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A raw wait status of 0 means a normal exit with code 0; a signal or another exit code gives
    // a nonzero value.
    ASSERT_EQ(status, 0);
    // The fixture's running daemon is replaced by one that also listens on TCP. The port is not
    // known here and has to be read from the log.
    KillDaemon();
    StartDaemon({"--tcp", "0"});
    // TcpPort gives 0 until the address appears in the log, so this polls for the listener to be
    // announced.
    ASSERT_TRUE(WaitFor([&] { return TcpPort() != 0; }));
  }

  // The TCP port the daemon logged last.
  std::uint16_t TcpPort() const {
    std::ifstream file(m_folder + "/jobd.log");
    std::stringstream text;
    text << file.rdbuf();
    // The regex iterators and their matches point into this string, so it needs a name and must
    // outlive the loop.
    const std::string log = text.str();
    std::uint16_t port = 0;
    const std::regex pattern("127\\.0\\.0\\.1:([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it) {
      // Each match overwrites the one before, which leaves the last port in the log, that of the
      // most recent start.
      port = static_cast<std::uint16_t>(std::stoi((*it)[1]));
    }
    return port;
  }

  // Reads the log again on each call, so it is useful only once ServeTcpWithSecret has returned;
  // before that the port may be 0.
  Endpoint Tcp() const {
    Endpoint endpoint;
    endpoint.kind = Endpoint::Kind::kTcp;
    endpoint.host = "127.0.0.1";
    endpoint.port = TcpPort();
    return endpoint;
  }
};

TEST_F(ClientTest, TcpLoginProvesTheUserWithTheSecret) {
  ServeTcpWithSecret("correct horse battery staple");
  jobd::client::Options options;
  options.callLimit = 5s;  // the key derivation runs on both sides
  options.secret = "correct horse battery staple";
  Connection connection;
  // Open already includes the proof of the user: below, a wrong secret makes Open itself fail,
  // before any Login.
  ASSERT_EQ(connection.Open(Tcp(), options), 0u);
  EXPECT_EQ(connection.Hello().identityMethod, 2);
  jobd::client::LoginInfo login;
  ASSERT_EQ(connection.Login(jobd::ClientKind::kApplication, "", &login), 0u);
  EXPECT_EQ(login.serverMode, 1) << "the daemon serves other machines too";

  options.secret = "wrong";
  EXPECT_EQ(Connection().Open(Tcp(), options), 11u);
  // With no secret in the options the client looks in its other sources. Pointing XDG_CONFIG_HOME
  // at the test's folder keeps a secret from the account's own configuration out of the result.
  options.secret.reset();
  ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
  EXPECT_EQ(Connection().Open(Tcp(), options), jobd::client::kStatusNoSecret);

  // From the environment, and from a file only its owner may read.
  ::setenv("KESTRAVON_JOBD_SECRET", "correct horse battery staple\n", 1);
  // The value in the variable ends with a newline and still matches, so the line end does not
  // count as part of the secret.
  EXPECT_EQ(Connection().Open(Tcp(), options), 0u);
  ::unsetenv("KESTRAVON_JOBD_SECRET");
  // The variable was unset first, since it would otherwise be able to supply the secret and hide
  // what happens with the file.
  const std::string file = m_folder + "/secret";
  std::ofstream(file) << "correct horse battery staple\n";
  ::setenv("KESTRAVON_JOBD_SECRET_FILE", file.c_str(), 1);
  ::chmod(file.c_str(), 0644);
  // A file that others may read counts as no secret at all. The same file with mode 0600 is
  // accepted just below, so the mode alone makes the difference.
  EXPECT_EQ(Connection().Open(Tcp(), options), jobd::client::kStatusNoSecret);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(Connection().Open(Tcp(), options), 0u);
}

// A reply larger than one TLS record (16 KiB) comes whole: the client
// reads the records TLS took from the socket ahead of time before it waits
// for the socket again.
TEST_F(ClientTest, AReplyOfSeveralTlsRecordsIsReadWhole) {
  ServeTcpWithSecret("correct horse battery staple");
  jobd::client::Options options;
  options.callLimit = 5s;  // the key derivation runs on both sides
  options.secret = "correct horse battery staple";
  Connection connection;
  ASSERT_EQ(connection.Open(Tcp(), options), 0u);
  ASSERT_EQ(connection.Login(jobd::ClientKind::kTool, ""), 0u);
  jobd::ObjectId device = 0;
  ASSERT_EQ(connection.AttachDevice(1, {}, "large replies", &device), 0u);
  std::vector<jobd::client::ItemWrite> writes;
  std::vector<jobd::client::ItemRequest> reads;
  // Twelve items of 4096 bytes make 49152 bytes of data, the content of three full 16384-byte
  // records before any framing is added.
  for (std::uint32_t item = 0; item < 12; ++item) {
    // Item 0 is filled with 1, item 1 with 2 and so on up to 12. A block delivered for the wrong
    // item, or a buffer left at zero, therefore cannot compare equal.
    writes.push_back({7000 + item, 0, 5, 4096, std::vector<std::uint8_t>(4096, static_cast<std::uint8_t>(item + 1))});
    reads.push_back({7000 + item, 0, 5, 4096});
  }
  ASSERT_EQ(connection.WriteItems(device, writes), 0u);
  std::vector<jobd::client::ItemResult> results;
  // Repeating the read on one connection shows that no bytes of a reply are left behind to be
  // mistaken for the start of the next.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(connection.ReadItems(device, reads, &results), 0u) << "round " << round;
    // Must stop the test on a mismatch, because the loop below indexes both vectors by the same
    // position.
    ASSERT_EQ(results.size(), writes.size());
    for (std::size_t at = 0; at < results.size(); ++at) {
      EXPECT_EQ(results[at].status, 0u) << "item " << at;
      EXPECT_EQ(results[at].bytes, writes[at].bytes) << "item " << at;
    }
  }
}

// The fingerprint the daemon logged.
std::string LoggedFingerprint(const std::string& logPath) {
  std::ifstream file(logPath);
  std::stringstream text;
  text << file.rdbuf();
  const std::string log = text.str();
  std::smatch found;
  // Takes the first match, unlike TcpPort, which takes the last, and gives an empty string when
  // there is none. The match refers to the log string, which is why that is a named variable.
  return std::regex_search(log, found, std::regex("as (SHA256:[0-9A-F:]+)")) ? found[1].str() : "";
}

// Pinning on the real road: the first connection records the server's key,
// the same key is accepted again, another is refused with a sentence naming
// the server and the file, and a host name reaches the server too.
TEST_F(ClientTest, TheServersKeyIsPinnedAtFirstUse) {
  ServeTcpWithSecret("correct horse battery staple");
  jobd::client::Options options;
  options.callLimit = 5s;
  options.secret = "correct horse battery staple";
  const std::string known = m_folder + "/known_servers";
  const std::string name = "127.0.0.1:" + std::to_string(TcpPort());
  const std::string fingerprint = LoggedFingerprint(m_folder + "/jobd.log");
  // An empty fingerprint would let the search in the refusal sentence further down pass without
  // proving anything.
  ASSERT_FALSE(fingerprint.empty());

  Connection first;
  ASSERT_EQ(first.Open(Tcp(), options), 0u) << first.Problem();
  std::string problem;
  const auto recorded = jobd::client::ReadKnownServers(known, problem);
  ASSERT_TRUE(recorded.has_value()) << problem;
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ(recorded->front().server, name);
  EXPECT_EQ(recorded->front().fingerprint, fingerprint);
  struct stat info {};
  ASSERT_EQ(::stat(known.c_str(), &info), 0);
  // The client created this file itself, so the mode checked here is the one it chose: read and
  // write for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Connection().Open(Tcp(), options), 0u);

  Endpoint byName = Tcp();
  byName.host = "localhost";
  Connection named;
  EXPECT_EQ(named.Open(byName, options), 0u) << named.Problem();

  // Replaces the whole file with one well-formed line of 32 byte pairs. The line has to parse, or
  // the refusal would be about the file's format and not about a changed key.
  std::ofstream(known, std::ios::trunc) << name << " SHA256:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
                                                   "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\n";
  Connection changed;
  // The secret in the options is still the right one, so the refusal is due to the key alone.
  EXPECT_EQ(changed.Open(Tcp(), options), jobd::client::kStatusServerKeyChanged);
  EXPECT_NE(changed.Problem().find("the job server at " + name + " shows the key " + fingerprint), std::string::npos)
      << changed.Problem();
  EXPECT_NE(changed.Problem().find("remove the line " + name + " from " + known), std::string::npos);
  EXPECT_STREQ(jobd::client::StatusName(jobd::client::kStatusServerKeyChanged), "SERVER_KEY_CHANGED");
}

// The job server client library (the status server's) reaches a server
// that the connection list names by host name over TCP, through TLS. A
// refusal is explained on standard error, once while it stays the same.
TEST_F(ClientTest, TheLibraryLogsInToARemoteServerOverTls) {
  ServeTcpWithSecret("correct horse battery staple");
  // The first field is the name that VrnLoginDDS is given below; the last is the endpoint text
  // with the port the daemon announced.
  const std::string entry = "officehost,Kestravon,tcp:localhost:" + std::to_string(TcpPort());
  WriteProfile({{"Kestravon Network Services", {{"Host Name", kHost}}}}, {entry});
  ASSERT_EQ(VrnInitialize(), 0u);
  VRNID user = 0;
  ::setenv("KESTRAVON_JOBD_SECRET", "not the secret", 1);
  ::testing::internal::CaptureStderr();
  // Two identical failures are needed to see that the second one adds no further message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_NE(VrnLoginDDS("officehost", "", &user, 0, 1), 0u);
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string refusal = "Kestravon Server: the job server at tcp:localhost:" + std::to_string(TcpPort()) +
                              " cannot be used: it refused this user's secret (AUTH_FAILED).";
  EXPECT_NE(said.find(refusal), std::string::npos) << said;
  // Equal first and last positions mean the sentence occurs exactly once. They would also be equal
  // if it were missing, both being npos, so the check above is needed too.
  EXPECT_EQ(said.find(refusal), said.rfind(refusal)) << said;

  ::setenv("KESTRAVON_JOBD_SECRET", "correct horse battery staple", 1);
  // The corrected secret takes effect in the same process, without another VrnInitialize.
  ASSERT_EQ(VrnLoginDDS("officehost", "", &user, 0, 1), 0u);
  std::uint16_t mode = 0;
  ASSERT_EQ(VrnGetServerMode(&mode), 0u);
  EXPECT_EQ(mode, 1) << "the server serves other machines";
  VRNID device = 0;
  // 34 is the status that the client library names DEVICE_ABSENT.
  EXPECT_EQ(VrnGetDeviceID(&device), 34u) << "a round trip inside the login";
  EXPECT_EQ(VrnShutdown(), 0u);
  std::string problem;
  const auto known = jobd::client::ReadKnownServers(m_folder + "/known_servers", problem);
  ASSERT_TRUE(known.has_value()) << problem;
  // Three login attempts to the same name leave a single entry.
  ASSERT_EQ(known->size(), 1u);
  EXPECT_EQ(known->front().server, "localhost:" + std::to_string(TcpPort()));
}

// A server that answers in the clear (not TLS 1.3) is not spoken to: the
// client says so and sends no frame.
TEST(PlainServerTest, AServerWithoutTlsIsRefusedClearly) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port lets the system pick a free one, which getsockname reads back into the same
  // structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the thread and the client exist, so the connection is queued even if
  // accept has not been reached yet.
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string received;
  // The thread uses the listener and the received string by reference, so it must be joined before
  // either goes out of scope.
  std::thread server([&] {
    const int peer = ::accept(listener, nullptr, nullptr);
    char bytes[512];
    const ssize_t got = ::recv(peer, bytes, sizeof bytes, 0);
    // A failed or empty recv leaves the string empty, which the assertion after the join reports.
    received.assign(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
    // A frame-speaking server's notice, in the clear.
    const char notice[] = "\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00\x00\x00";
    ::send(peer, notice, sizeof notice - 1, MSG_NOSIGNAL);
    ::close(peer);
  });
  Endpoint plain;
  plain.kind = Endpoint::Kind::kTcp;
  plain.host = "127.0.0.1";
  plain.port = ntohs(address.sin_port);
  jobd::client::Options options;
  // A recognisable marker, searched for later in the bytes the server received.
  options.secret = "never sent";
  Connection connection;
  EXPECT_EQ(connection.Open(plain, options), jobd::client::kStatusTlsFailed);
  EXPECT_NE(connection.Problem().find("no TLS 1.3 session could be made with 127.0.0.1:"), std::string::npos)
      << connection.Problem();
  // The join has to come before the checks below, since until then the thread may still be writing
  // the received string.
  server.join();
  ::close(listener);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0], 0x16) << "the first bytes are a TLS handshake record";
  EXPECT_EQ(received.find("never sent"), std::string::npos);
}

// One known-servers file and the expected outcome of checking one server against it. The count
// afterwards leaves out blank and comment lines.
struct KnownFileCase {
  const char* name;
  const char* text;       // the file's lines before the connection
  unsigned mode;
  std::uint32_t status;   // CheckKnownServer's answer for ("office:7010", kSeen)
  const char* problem;    // a part of the sentence, "" when none
  std::size_t linesAfter;
};

constexpr const char* kSeen =
    "SHA256:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";
// Another server's key, spliced into the file texts below.
#define KV_OTHER_KEY \
  "SHA256:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF"

// The case with any letter case also drops the colons from the fingerprint, and still matches
// without adding a line. The last case starts from an empty file and ends with 0 lines: a file
// that others may write is refused and the key is not recorded in it.
const KnownFileCase kKnownFiles[] = {
    {"first use records", "", 0600, 0, "", 1},
    {"first use beside others", "# servers\nlab:7010 " KV_OTHER_KEY "\n", 0600, 0, "", 2},
    {"same key, any letter case",
     "OFFICE:7010 sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n", 0600, 0, "", 1},
    {"changed key",
     "office:7010 " KV_OTHER_KEY "\n",
     0600, jobd::client::kStatusServerKeyChanged, "remove the line office:7010 from", 1},
    {"a line that does not parse", "office:7010\n", 0600, jobd::client::kStatusServerNotTrusted,
     "line 1 of the known-servers file", 1},
    {"a short fingerprint", "office:7010 SHA256:01:23\n", 0600, jobd::client::kStatusServerNotTrusted,
     "is not \"HOST:PORT SHA256:...\"", 1},
    {"others may write it", "", 0666, jobd::client::kStatusServerNotTrusted, "only this user may write", 0},
};

class KnownServersTest : public ::testing::TestWithParam<KnownFileCase> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array, and it holds
    // the real folder name afterwards.
    char pattern[] = "/tmp/kv-known-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string m_folder;
};

TEST_P(KnownServersTest, PinsAsSshKnownHostsDo) {
  const KnownFileCase& c = GetParam();
  const std::string path = m_folder + "/known_servers";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // mode changes and the check reads it.
  std::ofstream(path) << c.text;
  ::chmod(path.c_str(), c.mode);
  std::string problem;
  EXPECT_EQ(jobd::client::CheckKnownServer(path, "office:7010", kSeen, problem), c.status) << problem;
  // Searching for an empty string succeeds at position 0, so rows without a problem pass here; the
  // next line is what demands that their sentence is really empty.
  EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  EXPECT_EQ(problem.empty(), c.status == 0);
  std::ifstream file(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line);) {
    lines += line.empty() || line[0] == '#' ? 0 : 1;
  }
  EXPECT_EQ(lines, c.linesAfter);
  // The second check spells the host with a capital letter, so it also shows that host names are
  // compared without regard to case.
  if (c.status == 0) {
    // What was recorded is met again.
    EXPECT_EQ(jobd::client::CheckKnownServer(path, "Office:7010", kSeen, problem), 0u) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownServersTest, ::testing::ValuesIn(kKnownFiles),
                         [](const auto& test) { return CaseName(test.param.name); });

TEST(KnownServersReplaceTest, ReplacingKeepsTheOtherLines) {
  char pattern[] = "/tmp/kv-known-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/known_servers";
  // The office line starts with the other key and the lab line already holds kSeen, so the
  // replacement shows as a change in the first entry while the second keeps its place.
  std::ofstream(path) << "# office\noffice:7010 " KV_OTHER_KEY "\nlab:7010 " << kSeen << "\n";
  ::chmod(path.c_str(), 0600);
  std::string problem;
  ASSERT_TRUE(jobd::client::RecordKnownServer(path, "office:7010", kSeen, true, problem)) << problem;
  const auto servers = jobd::client::ReadKnownServers(path, problem);
  ASSERT_TRUE(servers.has_value()) << problem;
  ASSERT_EQ(servers->size(), 2u);
  EXPECT_EQ(servers->at(0).fingerprint, kSeen);
  EXPECT_EQ(servers->at(1).server, "lab:7010");
  std::ifstream file(path);
  std::string first;
  std::getline(file, first);
  EXPECT_EQ(first, "# office");
  std::filesystem::remove_all(pattern);
}

// Another spelling of a recorded host is the same host: its other key is a
// changed key, never a new server to trust.
struct SpellingCase {
  const char* recorded;  // the line's server as the file names it
  const char* host;      // the endpoint's host, as a user or a connection entry spells it
};

const SpellingCase kSpellings[] = {
    {"[fd00::5]:7010", "FD00:0:0:0::5"},
    {"[fd00::5]:7010", "fd00:0000::0005"},
    {"[fd00::5]:7010", "[fd00::5]"},
    {"[fe80::1%eth0]:7010", "FE80::0:1%eth0"},
    {"office.example:7010", "OFFICE.Example."},
    {"127.0.0.1:7010", "127.1"},
    {"127.0.0.1:7010", "0x7f.0.0.1"},
    {"192.168.1.5:7010", "::ffff:192.168.1.5"},
};

class KnownSpellingTest : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(KnownSpellingTest, AnotherSpellingMeetsTheRecordedKey) {
  const SpellingCase& c = GetParam();
  char pattern[] = "/tmp/kv-known-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/known_servers";
  // A line written by hand in that spelling is read in the canonical one.
  const std::string host = c.host;
  // An IPv6 address without brackets needs them here, or its last group could not be told from the
  // port: fd00:0000::0005 is written as [fd00:0000::0005]:7010.
  const bool bare6 = host.find(':') != std::string::npos && host[0] != '[';
  // The file holds a different key from the one presented later. If the spelling were not
  // recognised, the check would treat the server as new and return 0 instead of reporting a
  // changed key.
  std::ofstream(path) << (bare6 ? "[" + host + "]" : host) << ":7010 " KV_OTHER_KEY "\n";
  ::chmod(path.c_str(), 0600);
  Endpoint endpoint;
  endpoint.kind = Endpoint::Kind::kTcp;
  // Set directly and not through ParseEndpoint, so KnownServerName has to do the normalising by
  // itself.
  endpoint.host = c.host;
  endpoint.port = 7010;
  const std::string name = jobd::client::KnownServerName(endpoint);
  EXPECT_EQ(name, c.recorded);
  std::string problem;
  EXPECT_EQ(jobd::client::CheckKnownServer(path, name, kSeen, problem), jobd::client::kStatusServerKeyChanged);
  // The sentence gives the canonical name even though the line in the file uses the other
  // spelling.
  EXPECT_NE(problem.find(std::string("remove the line ") + c.recorded + " from"), std::string::npos) << problem;
  const auto servers = jobd::client::ReadKnownServers(path, problem);
  ASSERT_TRUE(servers.has_value()) << problem;
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ(servers->front().server, c.recorded);
  std::filesystem::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownSpellingTest, ::testing::ValuesIn(kSpellings),
                         [](const auto& test) { return CaseName(test.param.host); });

// The file's folder must be as trustworthy as the file.
struct KnownFolderCase {
  const char* name;
  unsigned mode;       // the folder's
  bool link;           // the profile's folder is a link to it
  bool otherOwner;     // it belongs to another user (root only can arrange that)
  const char* problem;  // a part of the sentence, "" when trusted
};

// Reading by others is accepted, but write permission for the group is already enough for a
// refusal.
const KnownFolderCase kKnownFolders[] = {
    {"a private folder", 0700, false, false, ""},
    {"a folder others may read", 0755, false, false, ""},
    {"a folder its group may write", 0770, false, false, "others may write in the folder of the known-servers file"},
    {"a folder anyone may write", 0777, false, false, "others may write in the folder of the known-servers file"},
    {"a link to a folder", 0700, true, false, "is a symbolic link"},
    {"another user's folder", 0700, false, true, "belongs to another user"},
};

class KnownFolderTest : public ::testing::TestWithParam<KnownFolderCase> {};

TEST_P(KnownFolderTest, TheFolderIsCheckedAsTheSocketsIs) {
  const KnownFolderCase& c = GetParam();
  // Skips before anything is created, so no temporary folder is left behind.
  if (c.otherOwner && ::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  char pattern[] = "/tmp/kv-known-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string top = pattern;
  const std::string real = top + "/real";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  // In the link case the path runs through the link while the mode is set on the real folder. That
  // folder is private, so the link is the sole reason for the refusal.
  const std::string folder = c.link ? top + "/profile" : real;
  if (c.link) {
    ASSERT_EQ(::symlink(real.c_str(), folder.c_str()), 0);
  }
  const std::string path = folder + "/known_servers";
  // The file is written before the folder's mode and owner change, so the preparation does not
  // depend on the rights under test.
  std::ofstream(path) << "office:7010 " << kSeen << "\n";
  ::chmod(path.c_str(), 0600);
  ::chmod(real.c_str(), c.mode);
  if (c.otherOwner) {
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
  }
  std::string problem;
  // An empty problem text marks the folder as trusted and so stands for status 0.
  const std::uint32_t expected = *c.problem == '\0' ? 0 : jobd::client::kStatusServerNotTrusted;
  // Asks about a server the file does not list. In a trusted folder this is a first use and adds a
  // second line; in a refused one the single office line must remain. Asking for office would
  // leave one line in both cases.
  EXPECT_EQ(jobd::client::CheckKnownServer(path, "lab:7010", kSeen, problem), expected) << problem;
  EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  std::ifstream file(path);
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line);) {
    ++lines;
  }
  // Nothing is written where it cannot be trusted.
  EXPECT_EQ(lines, expected == 0 ? 2u : 1u);
  // Removes a link as a link, without following it, and the real folder goes as part of the same
  // tree.
  std::filesystem::remove_all(top);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownFolderTest, ::testing::ValuesIn(kKnownFolders),
                         [](const auto& test) { return CaseName(test.param.name); });

// No wait is longer than its limit: a reply that does not come ends the
// call (and the connection) at the call limit.
TEST_F(ClientTest, CallsEndAtTheirLimit) {
  Endpoint absent;
  absent.path = m_absentSocket;
  EXPECT_EQ(Connection().Open(absent), jobd::client::kStatusNoServer);

  const auto tool = Client();
  jobd::client::FaultRule delay;
  delay.action = jobd::client::FaultRule::kDelay;
  delay.command = jobd::ToWire(jobd::Command::kServerInfo);
  delay.value = 3000;
  // The rule is installed under the normal call limit, before the short one is set, so the
  // preparation cannot time out itself.
  ASSERT_EQ(tool->Fault(delay), 0u);
  tool->SetCallLimit(200ms);
  const auto start = SteadyClock::now();
  EXPECT_EQ(tool->GetServerInfo(nullptr), jobd::client::kStatusTimedOut);
  // Ten times the call limit leaves room for a slow machine and still catches a call that waits
  // for the delayed reply.
  EXPECT_LT(SteadyClock::now() - start, 2s);
  // The timeout closes the connection, so a late reply cannot be taken for the answer to a later
  // request. The next call then fails with a status of its own.
  EXPECT_FALSE(tool->IsOpen());
  EXPECT_EQ(tool->GetServerInfo(nullptr), jobd::client::kStatusNotConnected);
  EXPECT_STREQ(jobd::client::StatusName(jobd::client::kStatusTimedOut), "TIMED_OUT");
  EXPECT_STREQ(jobd::client::StatusName(34), "DEVICE_ABSENT");
}

}  // namespace
}  // namespace vrn_test
