// The shared client connection on its own: endpoints as text, the TCP proof
// with the user's secret from its documented sources, and the limits on
// every wait.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "vrn_fixture.h"

extern char** environ;

namespace vrn_test {
namespace {

using jobd::client::Connection;
using jobd::client::Endpoint;
using SteadyClock = std::chrono::steady_clock;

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

const EndpointText kEndpoints[] = {
    {"unix:/run/x.sock", true, "unix:/run/x.sock"}, {"/run/x.sock", true, "unix:/run/x.sock"},
    {"tcp:127.0.0.1:7001", true, "tcp:127.0.0.1:7001"}, {"tcp:[::1]:7001", true, "tcp:[::1]:7001"},
    {"tcp:localhost:0", false, ""},   {"tcp:127.0.0.1:70000", false, ""},
    {"tcp::7001", false, ""},         {"unix:", false, ""},
    {"relative.sock", false, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, EndpointTest, ::testing::ValuesIn(kEndpoints),
                         [](const auto& testCase) { return CaseName(testCase.param.text); });

std::string AccountName() { return ::getpwuid(::geteuid())->pw_name; }

class ClientTest : public VrnFixture {
 protected:
  void TearDown() override {
    ::unsetenv("KESTRAVON_JOBD_SECRET");
    ::unsetenv("KESTRAVON_JOBD_SECRET_FILE");
    ::unsetenv("XDG_CONFIG_HOME");
    VrnFixture::TearDown();
  }

  // Stores this user's secret with the daemon program, then serves TCP too.
  void ServeTcpWithSecret(const std::string& secret) {
    const std::string input = m_folder + "/secret-input.txt";
    std::ofstream(input) << secret << "\n";
    std::vector<std::string> arguments{KV_JOBD_BINARY, "--db", m_db, "--set-secret", AccountName()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, KV_JOBD_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    KillDaemon();
    StartDaemon({"--tcp", "0"});
    ASSERT_TRUE(WaitFor([&] { return TcpPort() != 0; }));
  }

  // The TCP port the daemon logged last.
  std::uint16_t TcpPort() const {
    std::ifstream file(m_folder + "/jobd.log");
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    std::uint16_t port = 0;
    const std::regex pattern("127\\.0\\.0\\.1:([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it) {
      port = static_cast<std::uint16_t>(std::stoi((*it)[1]));
    }
    return port;
  }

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
  ASSERT_EQ(connection.Open(Tcp(), options), 0u);
  EXPECT_EQ(connection.Hello().identityMethod, 2);
  jobd::client::LoginInfo login;
  ASSERT_EQ(connection.Login(jobd::ClientKind::kApplication, "", &login), 0u);
  EXPECT_EQ(login.serverMode, 1) << "the daemon serves other machines too";

  options.secret = "wrong";
  EXPECT_EQ(Connection().Open(Tcp(), options), 11u);
  options.secret.reset();
  ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
  EXPECT_EQ(Connection().Open(Tcp(), options), jobd::client::kStatusNoSecret);

  // From the environment, and from a file only its owner may read.
  ::setenv("KESTRAVON_JOBD_SECRET", "correct horse battery staple\n", 1);
  EXPECT_EQ(Connection().Open(Tcp(), options), 0u);
  ::unsetenv("KESTRAVON_JOBD_SECRET");
  const std::string file = m_folder + "/secret";
  std::ofstream(file) << "correct horse battery staple\n";
  ::setenv("KESTRAVON_JOBD_SECRET_FILE", file.c_str(), 1);
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(Connection().Open(Tcp(), options), jobd::client::kStatusNoSecret);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(Connection().Open(Tcp(), options), 0u);
}

TEST_F(ClientTest, OnlyThisMachineIsATarget) {
  Endpoint remote;
  remote.kind = Endpoint::Kind::kTcp;
  remote.host = "192.0.2.1";
  remote.port = 7001;
  EXPECT_EQ(Connection().Open(remote), jobd::client::kStatusBadEndpoint);
  remote.host = "example.org";
  EXPECT_EQ(Connection().Open(remote), jobd::client::kStatusBadEndpoint);
}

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
  ASSERT_EQ(tool->Fault(delay), 0u);
  tool->SetCallLimit(200ms);
  const auto start = SteadyClock::now();
  EXPECT_EQ(tool->GetServerInfo(nullptr), jobd::client::kStatusTimedOut);
  EXPECT_LT(SteadyClock::now() - start, 2s);
  EXPECT_FALSE(tool->IsOpen());
  EXPECT_EQ(tool->GetServerInfo(nullptr), jobd::client::kStatusNotConnected);
  EXPECT_STREQ(jobd::client::StatusName(jobd::client::kStatusTimedOut), "TIMED_OUT");
  EXPECT_STREQ(jobd::client::StatusName(34), "DEVICE_ABSENT");
}

}  // namespace
}  // namespace vrn_test
