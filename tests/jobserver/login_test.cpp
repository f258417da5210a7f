// Logins over TCP with the real kestravon-jobd on a loopback port, secrets
// set and removed by the real kestravon-ctl, and the real client library
// logging in: a wrong secret and an unknown user are refused alike (the
// unknown user's salt the same across restarts), a login never completed
// holds no session and is closed, connections waiting to log in have their
// own bound per source and in all (the busiest source's oldest making room),
// a TLS handshake has its own deadline, a frame left partial is closed, and a
// hostile host's guesses at one user are rationed, in parallel too, while
// others behind its address log in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>

#include "client/client.h"
#include "process_fixture.h"
#include "test_client.h"

namespace jobd::test {
namespace {

using Steady = std::chrono::steady_clock;

constexpr const char* kUser = "alice";
constexpr const char* kSecret = "alice's office secret";

class LoginTest : public ProcessTest {
 protected:
  // Starts kestravon-jobd with a TCP port and `extra` options, logging to
  // m_log; returns once it serves, with its port in m_port.
  void StartDaemon(std::vector<std::string> extra = {}, const Launch& launch = {}) {
    std::vector<std::string> arguments = ServeArguments();
    arguments.insert(arguments.end(), {"--tcp", "0"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    m_daemon = Spawn(arguments, m_log, "/dev/null", launch);
    ASSERT_NE(ConnectWhenServing(m_socket), nullptr);
    std::smatch port;
    std::string log;
    ASSERT_TRUE(WaitFor([&] {
      log = Log();
      return std::regex_search(log, port, std::regex("127\\.0\\.0\\.1:([0-9]+)"));
    }));
    m_port = static_cast<std::uint16_t>(std::stoi(port[1]));
  }

  void StopDaemon() {
    ::kill(m_daemon, SIGTERM);
    EXPECT_EQ(Wait(m_daemon), 0);
  }

  std::string Log() const {
    std::ifstream file(m_log);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // kestravon-ctl with `arguments` and `input` on standard input; its exit
  // status, and its standard output and error in `output`.
  int Ctl(const std::vector<std::string>& arguments, const std::string& input, std::string& output) {
    const std::string in = m_folder + "/ctl-input.txt";
    const std::string out = m_folder + "/ctl-output.txt";
    std::ofstream(in) << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int inFd = ::open(in.c_str(), O_RDONLY);
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(inFd, 0);
      ::dup2(outFd, 1);
      ::dup2(outFd, 2);
      std::vector<char*> argv{const_cast<char*>(KV_CTL_BINARY)};
      for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(KV_CTL_BINARY, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream file(out);
    output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // The real client library's login over TCP: 0 or the failing status.
  std::uint32_t ClientLogin(const std::string& user, const std::string& secret) {
    client::Endpoint endpoint;
    endpoint.kind = client::Endpoint::Kind::kTcp;
    endpoint.host = "127.0.0.1";
    endpoint.port = m_port;
    client::Options options;
    options.user = user;
    options.secret = secret;
    options.connectLimit = std::chrono::seconds(5);
    options.callLimit = std::chrono::seconds(10);
    m_client = std::make_unique<client::Connection>();
    if (const std::uint32_t status = m_client->Open(endpoint, options); status != 0) {
      return status;
    }
    return m_client->Login(ClientKind::kApplication, "");
  }

  // A TCP connection that has made HELLO and stops there.
  std::unique_ptr<TestClient> Idle(const char* source = nullptr) {
    auto client = TestClient::ConnectTcp(m_port, source);
    EXPECT_NE(client, nullptr);
    if (client != nullptr) {
      EXPECT_EQ(client->Hello().status, Status::kOk);
    }
    return client;
  }

  void SetSecret(const std::string& user, const std::string& secret) {
    std::string output;
    ASSERT_EQ(Ctl({"secret", "set", "--user", user, "--socket", m_socket}, secret + "\n", output), 0) << output;
  }

  std::string m_log = "";
  pid_t m_daemon = -1;
  std::uint16_t m_port = 0;
  std::unique_ptr<client::Connection> m_client;

  // The client library keeps what it learns of servers beside the profile:
  // the test's own, never the user's.
  void SetUp() override {
    ProcessTest::SetUp();
    m_log = m_folder + "/jobd.log";
    if (const char* profile = std::getenv("KESTRAVON_PROFILE")) {
      m_savedProfile = profile;
    }
    ::setenv("KESTRAVON_PROFILE", (m_folder + "/profile.ini").c_str(), 1);
  }
  void TearDown() override {
    m_client.reset();
    if (m_savedProfile) {
      ::setenv("KESTRAVON_PROFILE", m_savedProfile->c_str(), 1);
    } else {
      ::unsetenv("KESTRAVON_PROFILE");
    }
    ProcessTest::TearDown();
  }
  std::optional<std::string> m_savedProfile;
};

// The notice a connection gets before the daemon closes it (request id 0).
Status ClosingNotice(TestClient& client, std::chrono::milliseconds limit) {
  const std::optional<Reply> notice = client.Receive(limit);
  if (!notice || notice->closed) {
    ADD_FAILURE() << "no notice before the end";
    return Status::kOk;
  }
  EXPECT_TRUE(client.WaitClosed());
  return notice->status;
}

TEST_F(LoginTest, ASecretFromCtlOpensTcpAndAWrongOrUnknownOneIsRefusedAlike) {
  StartDaemon();
  SetSecret(kUser, kSecret);
  EXPECT_EQ(ClientLogin(kUser, kSecret), 0u);
  EXPECT_EQ(ClientLogin(kUser, "not the secret"), static_cast<std::uint32_t>(Status::kAuthFailed));
  EXPECT_EQ(ClientLogin("mallory", "a guess"), static_cast<std::uint32_t>(Status::kAuthFailed));

  // Before the proof a TCP caller learns nothing of the server.
  EXPECT_EQ(Idle()->Call(Command::kServerInfo).status, Status::kNotAuthenticated);

  // An unknown user's challenge has the form of a known user's.
  const auto challengeOf = [this](const std::string& user) {
    auto client = Idle();
    return StartAuth(*client, user);
  };
  const AuthChallenge known = challengeOf(kUser);
  const AuthChallenge unknown = challengeOf("mallory");
  ASSERT_EQ(known.status, Status::kOk);
  ASSERT_EQ(unknown.status, Status::kOk);
  EXPECT_EQ(unknown.iterations, known.iterations);
  EXPECT_NE(unknown.salt, auth::Salt{});
  EXPECT_NE(unknown.salt, challengeOf("eve").salt);
  EXPECT_EQ(unknown.salt, challengeOf("mallory").salt);

  // The log names users and addresses, never secrets.
  EXPECT_NE(Log().find("failed login of user \"mallory\" from 127.0.0.1"), std::string::npos) << Log();
  EXPECT_NE(Log().find("failed login of user \"alice\" from 127.0.0.1"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("a guess"), std::string::npos);
  EXPECT_EQ(Log().find("not the secret"), std::string::npos);

  // The decoy key is private, and after a restart the unknown user's salt is the same.
  struct stat key {};
  ASSERT_EQ(::stat((m_db + ".decoy-key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  StopDaemon();
  StartDaemon();
  EXPECT_EQ(challengeOf("mallory").salt, unknown.salt);
  EXPECT_EQ(challengeOf(kUser).salt, known.salt);

  // Removed, the secret opens nothing.
  std::string output;
  ASSERT_EQ(Ctl({"secret", "remove", "--user", kUser, "--socket", m_socket}, "", output), 0) << output;
  EXPECT_EQ(ClientLogin(kUser, kSecret), static_cast<std::uint32_t>(Status::kAuthFailed));
}

TEST_F(LoginTest, SecretsAreNotTakenFromTheCommandLineNorOverTcp) {
  StartDaemon({"--test-faults"});
  std::string output;
  EXPECT_EQ(Ctl({"secret", "set", "--socket", m_socket}, "", output), 1) << output;
  EXPECT_NE(output.find("no secret was given on standard input"), std::string::npos) << output;
  EXPECT_EQ(Ctl({"secret", "set", kSecret, "--socket", m_socket}, kSecret, output), 1) << output;
  EXPECT_EQ(Ctl({"secret", "remove", "--user", "nobody-here", "--socket", m_socket}, "", output), 2) << output;
  EXPECT_NE(output.find("nobody-here has no secret to remove"), std::string::npos) << output;

  // A proven TCP user may neither change secrets nor inject faults.
  SetSecret(kUser, kSecret);
  ASSERT_EQ(ClientLogin(kUser, kSecret), 0u);
  std::vector<std::uint8_t> remove;
  WireWriter(remove).Text(kUser);
  EXPECT_EQ(m_client->Call(Command::kRemoveSecret, remove).status, static_cast<std::uint32_t>(Status::kNotPermitted));
  const client::FaultRule clear{client::FaultRule::kClearAll, 0, 0, 1, 0};
  EXPECT_EQ(m_client->Fault(clear), static_cast<std::uint32_t>(Status::kNotPermitted));
  client::Connection local;
  ASSERT_EQ(local.Open(*client::ParseEndpoint("unix:" + m_socket)), 0u);
  EXPECT_EQ(local.Fault(clear), 0u);
}

TEST_F(LoginTest, ALoginNeverCompletedHoldsNoSessionAndIsClosed) {
  // Long enough for the real login's key derivation on a slow (sanitizer) build.
  StartDaemon({"--max-sessions", "1", "--login-timeout", "5"});
  SetSecret(kUser, kSecret);
  std::vector<std::unique_ptr<TestClient>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(Idle());
  }
  auto challenged = Idle();
  ASSERT_EQ(StartAuth(*challenged, kUser).status, Status::kOk);
  // While they sit, the one session there is still admits a real login.
  const auto started = Steady::now();
  ASSERT_EQ(ClientLogin(kUser, kSecret), 0u);
  auto local = TestClient::ConnectLocal(m_socket);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->Hello().status, Status::kTooManySessions);

  for (auto& client : idle) {
    EXPECT_EQ(ClosingNotice(*client, 15000ms), Status::kNotAuthenticated);
  }
  EXPECT_EQ(ClosingNotice(*challenged, 15000ms), Status::kNotAuthenticated);
  EXPECT_LT(Steady::now() - started, 15s);
  EXPECT_NE(Log().find("no login within 5 s"), std::string::npos) << Log();
  // The real login was not touched by the limit.
  client::ServerInfo info;
  EXPECT_EQ(m_client->GetServerInfo(&info), 0u);
  EXPECT_EQ(info.loggedInSessions, 1u);
}

TEST_F(LoginTest, WhenPendingLoginsAreFullTheBusiestSourcesOldestMakesRoom) {
  StartDaemon({"--max-pending-logins", "4"});
  SetSecret(kUser, kSecret);
  std::vector<std::unique_ptr<TestClient>> hostile;
  for (int i = 0; i < 3; ++i) {
    hostile.push_back(Idle("127.0.0.5"));
  }
  auto other = Idle("127.0.0.6");
  // Full: a newcomer from another machine is taken and logs in.
  auto newcomer = Idle("127.0.0.7");
  EXPECT_TRUE(hostile[0]->WaitClosed());
  ASSERT_EQ(SendProof(*newcomer, StartAuth(*newcomer, kUser), kUser, kSecret).status, Status::kOk);
  ASSERT_NE(newcomer->Login(ClientKind::kApplication), 0u);
  EXPECT_EQ(hostile[1]->Call(Command::kServerInfo).status, Status::kNotAuthenticated);
  EXPECT_EQ(other->Call(Command::kServerInfo).status, Status::kNotAuthenticated);
  EXPECT_NE(ConnectWhenServing(m_socket), nullptr);
  EXPECT_NE(Log().find("to make room: 3 from 127.0.0.5"), std::string::npos) << Log();
}

TEST_F(LoginTest, OneSourceHoldsAFewPendingLoginsAndAHandshakeHasItsOwnDeadline) {
  // The login time limit is long, so that only the handshake's own deadline
  // can close a peer that never makes one.
  StartDaemon({"--login-timeout", "60"});
  std::vector<std::unique_ptr<TestClient>> waiting;
  for (int i = 0; i < 9; ++i) {
    waiting.push_back(Idle("127.0.0.9"));
  }
  // The ninth from one address takes the place of its first.
  EXPECT_TRUE(waiting[0]->WaitClosed());
  for (int i = 1; i < 9; ++i) {
    EXPECT_EQ(waiting[i]->Call(Command::kServerInfo).status, Status::kNotAuthenticated) << i;
  }
  auto silent = TestClient::ConnectPlainTcp(m_port, "127.0.0.8");
  ASSERT_NE(silent, nullptr);
  EXPECT_TRUE(silent->WaitClosed(30000ms));
  EXPECT_EQ(Log().find("no login within"), std::string::npos) << Log();
}

TEST_F(LoginTest, AFrameLeftPartialIsClosedLoggedInOrNot) {
  StartDaemon({"--frame-timeout", "1"});
  auto local = TestClient::ConnectLocal(m_socket);
  ASSERT_NE(local, nullptr);
  ASSERT_NE(local->HelloLogin(ClientKind::kTool), 0u);
  auto remote = TestClient::ConnectTcp(m_port);
  ASSERT_NE(remote, nullptr);
  // A frame's length and half its header, then nothing more.
  const std::vector<std::uint8_t> half{12, 0, 0, 0, 7, 0};
  const auto started = Steady::now();
  local->SendRaw(half);
  remote->SendRaw(half);
  // A byte now and then does not keep a frame alive.
  std::this_thread::sleep_for(500ms);
  local->SendRaw({0});
  EXPECT_EQ(ClosingNotice(*local, 5000ms), Status::kBadFrame);
  EXPECT_EQ(ClosingNotice(*remote, 5000ms), Status::kBadFrame);
  EXPECT_GE(Steady::now() - started, 900ms);
  EXPECT_NE(Log().find("a frame stayed incomplete for 1 s"), std::string::npos) << Log();
  // Whole frames go on being served.
  EXPECT_NE(ConnectWhenServing(m_socket), nullptr);
}

TEST_F(LoginTest, AUserNameCannotForgeALogLine) {
  StartDaemon();
  auto forger = Idle();
  const std::string user = "mallory\nkestravon-jobd: stopping";
  EXPECT_EQ(SendProof(*forger, StartAuth(*forger, user), user, "a guess").status, Status::kAuthFailed);
  EXPECT_TRUE(WaitFor([&] { return Log().find("failed login of user") != std::string::npos; }));
  EXPECT_NE(Log().find("user \"mallory\\x0akestravon-jobd: stopping\" from"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("\nkestravon-jobd: stopping"), std::string::npos) << Log();
}

TEST_F(LoginTest, ParallelGuessesGainNothingAndOthersBehindTheAddressLogIn) {
  // At real time: the first wait between guesses lasts 1 s, and the login
  // time limit stays at its default of 10 s.
  StartDaemon();
  // The fewest rounds a secret may have keep the test's own key derivations short.
  auth::Salt salt{};
  ASSERT_TRUE(auth::RandomBytes(salt));
  const auth::Verifier verifier = auth::MakeVerifier(kSecret, salt, auth::kMinIterations);
  auto owner = ConnectWhenServing(m_socket);
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner
                ->Call(Command::kSetSecret, Payload()
                                                .Text(kUser)
                                                .Bytes({verifier.salt.begin(), verifier.salt.end()})
                                                .U32(verifier.iterations)
                                                .Bytes({verifier.storedKey.begin(), verifier.storedKey.end()})
                                                .Bytes({verifier.serverKey.begin(), verifier.serverKey.end()}))
                .status,
            Status::kOk);
  const auto idleSince = Steady::now();
  auto idle = Idle("127.0.0.3");

  // The hostile host opens eight connections and starts a guess on each:
  // the five free ones begin, the rest are refused and closed at once.
  std::vector<std::unique_ptr<TestClient>> guesses;
  std::vector<AuthChallenge> begun;
  for (int i = 0; i < 8; ++i) {
    guesses.push_back(Idle());
  }
  for (auto& guess : guesses) {
    const AuthChallenge challenge = StartAuth(*guess, kUser);
    if (challenge.status == Status::kOk) {
      begun.push_back(challenge);
      continue;
    }
    EXPECT_EQ(challenge.status, Status::kLoginSlowed);
    EXPECT_TRUE(guess->WaitClosed());
  }
  ASSERT_EQ(begun.size(), 5u);
  // Each proof is answered at once, the last (right) one too.
  for (std::size_t i = 0; i < begun.size(); ++i) {
    const bool right = i + 1 == begun.size();
    EXPECT_EQ(SendProof(*guesses[i], begun[i], kUser, right ? kSecret : "wrong guess").status,
              right ? Status::kOk : Status::kAuthFailed);
  }
  // Five wrong ones more, and the host must wait before its next guess.
  for (int i = 0; i < 5; ++i) {
    auto guess = Idle();
    EXPECT_EQ(SendProof(*guess, StartAuth(*guess, kUser), kUser, "wrong guess").status, Status::kAuthFailed);
  }
  auto refused = Idle();
  EXPECT_EQ(StartAuth(*refused, kUser).status, Status::kLoginSlowed);
  // Meanwhile another account behind that address, and the owner from its
  // own machine, log in as always.
  auto neighbour = Idle();
  EXPECT_EQ(StartAuth(*neighbour, "bob").status, Status::kOk);
  auto desk = Idle("127.0.0.2");
  EXPECT_EQ(SendProof(*desk, StartAuth(*desk, kUser), kUser, kSecret).status, Status::kOk);
  // Once the wait has passed, the host may guess again.
  EXPECT_TRUE(WaitFor([&] {
    auto again = Idle();
    return StartAuth(*again, kUser).status == Status::kOk;
  }));
  EXPECT_NE(Log().find("failed login of user \"alice\" from 127.0.0.1"), std::string::npos) << Log();
  EXPECT_NE(Log().find("refusing a login of user \"alice\" from 127.0.0.1"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("wrong guess"), std::string::npos);

  // The login time limit's default: 10 s from the connection's start.
  EXPECT_EQ(ClosingNotice(*idle, 30000ms), Status::kNotAuthenticated);
  EXPECT_GE(Steady::now() - idleSince, 9500ms);
}

}  // namespace
}  // namespace jobd::test
