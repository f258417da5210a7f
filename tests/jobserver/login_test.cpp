// Logins over TCP with the real kestravon-jobd on a loopback port, secrets
// set and removed by the real kestravon-ctl, and the real client library
// logging in: a wrong secret and an unknown user are refused alike (the
// unknown user's salt the same across restarts), a login never completed
// holds no session and is closed, connections waiting to log in have their
// own bound per source and in all (the busiest source's oldest making room),
// a TLS handshake has its own deadline, a frame left partial is closed, and a
// hostile host's guesses at one user are rationed, in parallel too, while
// others behind its address log in; a login relayed by a second server, and
// a client or server of the protocol before logins were bound to their TLS
// channel, are refused with one sentence.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "client/client.h"
#include "client/tls.h"
#include "daemon/tls.h"
#include "process_fixture.h"
#include "protocol/frame.h"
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

  // The real client library's login over TCP (to the daemon, or to `port`):
  // 0 or the failing status.
  std::uint32_t ClientLogin(const std::string& user, const std::string& secret, std::uint16_t port = 0) {
    client::Endpoint endpoint;
    endpoint.kind = client::Endpoint::Kind::kTcp;
    endpoint.host = "127.0.0.1";
    endpoint.port = port != 0 ? port : m_port;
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

// A second job server between a client and the real one, as a hostile host
// the client has come to trust would be: TLS with the client under a key of
// its own, TLS with the real server, and every byte the client sends handed
// on, proof included, and every answer handed back. As an old server
// instead, it answers HELLO itself with protocol version 1 and keeps count
// of what comes after. Serves one connection on a thread of its own.
class Relay {
 public:
  enum class Mode { kHandOn, kOldServer };

  Relay(const std::string& keyPlace, std::uint16_t serverPort, Mode mode) : m_serverPort(serverPort), m_mode(mode) {
    std::string error;
    m_tls = TlsServer::Load(keyPlace, error);
    EXPECT_NE(m_tls, nullptr) << error;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_listener, 4), 0);
    EXPECT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~Relay() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }
  std::uint16_t Port() const { return m_port; }
  // As an old server: the bytes the client sent after its HELLO.
  std::size_t BytesAfterHello() const { return m_afterHello; }

 private:
  static bool WaitFd(int fd, short events, int milliseconds) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
  }

  void Run() {
    while (!m_stop && !WaitFd(m_listener, POLLIN, 20)) {
    }
    const int down = m_stop ? -1 : ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (down < 0) {
      return;
    }
    std::unique_ptr<TlsStream> client = m_tls->Accept(down);
    std::vector<std::uint8_t> fromClient;
    bool open = client != nullptr;
    while (open && !m_stop && !client->Established()) {
      open = Take(*client, fromClient);
      WaitFd(down, static_cast<short>(client->WaitsForOutput() ? POLLOUT : POLLIN), 20);
    }
    if (open && m_mode == Mode::kOldServer) {
      AnswerAsOldServer(*client, down, fromClient);
    } else if (open) {
      HandOn(*client, down, fromClient);
    }
    client.reset();
    ::close(down);
  }

  // Reads what the client sent; false once it has gone.
  static bool Take(TlsStream& client, std::vector<std::uint8_t>& into) {
    std::uint8_t chunk[16384];
    for (;;) {
      const ssize_t got = client.Receive(chunk, sizeof chunk);
      if (got > 0) {
        into.insert(into.end(), chunk, chunk + got);
        continue;
      }
      return got < 0 && errno == EAGAIN;
    }
  }

  static bool Give(TlsStream& client, int fd, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t now = client.Send(bytes.data() + sent, bytes.size() - sent);
      if (now <= 0 && !(now < 0 && errno == EAGAIN && WaitFd(fd, POLLOUT, 1000))) {
        return false;
      }
      sent += now > 0 ? static_cast<std::size_t>(now) : 0;
    }
    return true;
  }

  void HandOn(TlsStream& client, int down, std::vector<std::uint8_t>& fromClient) {
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_serverPort);
    ::connect(up, reinterpret_cast<sockaddr*>(&address), sizeof address);
    WaitFd(up, POLLOUT, 5000);
    std::uint32_t status = 0;
    std::unique_ptr<client::TlsClient> server =
        client::TlsClient::Handshake(up, Steady::now() + std::chrono::seconds(5), status);
    bool open = server != nullptr;
    while (open && !m_stop) {
      open = Take(client, fromClient);
      for (std::size_t sent = 0; open && sent < fromClient.size();) {
        short wait = POLLOUT;
        const ssize_t now = server->Send(fromClient.data() + sent, fromClient.size() - sent, wait);
        open = now > 0 || (now < 0 && errno == EAGAIN && WaitFd(up, wait, 1000));
        sent += now > 0 ? static_cast<std::size_t>(now) : 0;
      }
      fromClient.clear();
      std::vector<std::uint8_t> fromServer;
      std::uint8_t chunk[16384];
      short wait = POLLIN;
      ssize_t got = 0;
      while (open && (got = server->Receive(chunk, sizeof chunk, wait)) > 0) {
        fromServer.insert(fromServer.end(), chunk, chunk + got);
      }
      const bool serverGone = got == 0 || (got < 0 && errno != EAGAIN);
      open = open && Give(client, down, fromServer) && !serverGone;
      pollfd entries[2] = {{down, POLLIN, 0}, {up, POLLIN, 0}};
      ::poll(entries, 2, 20);
    }
    server.reset();
    ::close(up);
  }

  void AnswerAsOldServer(TlsStream& client, int down, std::vector<std::uint8_t>& fromClient) {
    bool open = true;
    DecodeOutcome hello;
    while (open && !m_stop &&
           (hello = DecodeFrame(fromClient, kDefaultMaxFrameBody)).result == DecodeResult::kNeedMore) {
      WaitFd(down, POLLIN, 20);
      open = Take(client, fromClient);
    }
    if (!open || hello.result != DecodeResult::kOk) {
      return;
    }
    const std::uint32_t requestId = hello.frame.header.requestId;
    const std::uint16_t command = hello.frame.header.command;
    fromClient.erase(fromClient.begin(), fromClient.begin() + static_cast<std::ptrdiff_t>(hello.consumed));
    std::vector<std::uint8_t> reply;
    const Payload answer =
        Payload().U32(0).U16(1).U16(kIdentityChallenge).U32(kDefaultMaxFrameBody).U32(64).U32(256).U32(64).U32(0);
    EncodeFrame(reply, FrameHeader{requestId, command, kFlagReply}, answer.Get());
    open = Give(client, down, reply);
    while (open && !m_stop) {
      open = Take(client, fromClient);
      m_afterHello = fromClient.size();
      WaitFd(down, POLLIN, 20);
    }
  }

  std::unique_ptr<TlsServer> m_tls;
  std::uint16_t m_serverPort;
  Mode m_mode;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_afterHello{0};
  std::thread m_thread;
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

TEST_F(LoginTest, ALoginRelayedByAnotherServerIsRefusedOnBothSides) {
  StartDaemon();
  SetSecret(kUser, kSecret);
  {
    Relay relay(m_folder + "/relay.db", m_port, Relay::Mode::kHandOn);
    EXPECT_EQ(ClientLogin(kUser, kSecret, relay.Port()), static_cast<std::uint32_t>(Status::kLoginRelayed));
    EXPECT_EQ(m_client->Problem(), "the job server at 127.0.0.1:" + std::to_string(relay.Port()) +
                                       " handed this login on to another server, which refused it: someone may be in "
                                       "between");
  }
  const std::regex refusal("refusing a login of user \"alice\" from 127\\.0\\.0\\.1: its proof was made for another "
                           "server's key: a login relayed by another server \\(someone may be in between\\)\n");
  EXPECT_TRUE(WaitFor([&] { return std::regex_search(Log(), refusal); })) << Log();
  const std::string log = Log();
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), refusal), std::sregex_iterator()), 1) << log;
  // Nothing of the relayed attempt counts against the user's own logins.
  EXPECT_EQ(ClientLogin(kUser, kSecret), 0u);
}

TEST_F(LoginTest, TheProtocolBeforeBoundLoginsIsRefusedOverTcpWithOneSentence) {
  StartDaemon();
  SetSecret(kUser, kSecret);
  // A client of version 1 over TCP.
  auto old = TestClient::ConnectTcp(m_port);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->Call(Command::kHello, Payload().U32(kHelloMagic).U16(1).U16(1)).status,
            Status::kVersionUnsupported);
  EXPECT_TRUE(old->WaitClosed());
  EXPECT_TRUE(WaitFor([&] {
    return Log().find("refusing a login from 127.0.0.1") != std::string::npos &&
           Log().find(": its client speaks protocol 1, whose logins are not bound to their TLS channel (update "
                      "kestravon there)\n") != std::string::npos;
  })) << Log();
  // On the local socket, where nothing changed, version 1 is still taken.
  auto local = TestClient::ConnectLocal(m_socket);
  const Reply hello = local->Call(Command::kHello, Payload().U32(kHelloMagic).U16(1).U16(1));
  ASSERT_EQ(hello.status, Status::kOk);
  EXPECT_EQ(hello.Reader().U16(), 1u);

  // A server of version 1: the client sends no login to it.
  Relay oldServer(m_folder + "/old.db", m_port, Relay::Mode::kOldServer);
  EXPECT_EQ(ClientLogin(kUser, kSecret, oldServer.Port()), client::kStatusServerTooOld);
  EXPECT_EQ(m_client->Problem(), "the job server at 127.0.0.1:" + std::to_string(oldServer.Port()) +
                                     " speaks protocol 1, whose logins are not bound to their TLS channel, so they "
                                     "could be relayed; update kestravon-jobd there");
  EXPECT_EQ(oldServer.BytesAfterHello(), 0u);
}

TEST_F(LoginTest, NoRemoteAccountTakesTheSessionsTheOwnerNeeds) {
  // Of 16 sessions, a quarter for each user but the owner, and one kept for the owner.
  StartDaemon({"--max-sessions", "16"});
  const passwd* self = ::getpwuid(::geteuid());
  ASSERT_NE(self, nullptr);
  const std::string owner = self->pw_name;
  for (const std::string& user : {std::string("alice"), std::string("bob"), std::string("carol"),
                                  std::string("dave"), owner}) {
    SetSecret(user, kSecret);
  }
  std::map<std::string, std::vector<std::unique_ptr<TestClient>>> held;
  const auto logIn = [&](const std::string& user) {
    auto client = Idle();
    const Status status = SendProof(*client, StartAuth(*client, user), user, kSecret).status;
    if (status == Status::kOk) {
      EXPECT_NE(client->Login(ClientKind::kApplication), 0u);
      held[user].push_back(std::move(client));
    }
    return status;
  };
  struct Step {
    const char* user;
    int admitted;  // then the next is refused
  };
  const Step steps[] = {{"alice", 4}, {"bob", 4}, {"carol", 4}, {"dave", 3}};
  for (const Step& step : steps) {
    for (int i = 0; i < step.admitted; ++i) {
      EXPECT_EQ(logIn(step.user), Status::kOk) << step.user << " " << i;
    }
    EXPECT_EQ(logIn(step.user), Status::kTooManySessions) << step.user;
  }
  // The owner's room: over TCP as on the local socket.
  EXPECT_EQ(logIn(owner), Status::kOk);
  EXPECT_EQ(TestClient::ConnectLocal(m_socket)->Hello().status, Status::kTooManySessions);
  // A session given back by one of them is one for the others again.
  held["alice"].pop_back();
  EXPECT_TRUE(WaitFor([&] { return logIn("dave") == Status::kOk; }));
}

TEST_F(LoginTest, AFloodThatNeverLogsInLeavesAFewLinesASecondAndTheirCount) {
  StartDaemon({"--login-timeout", "1"});
  std::vector<std::unique_ptr<TestClient>> flood;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    for (int i = 0; i < 8; ++i) {
      flood.push_back(Idle(source));
    }
  }
  for (auto& client : flood) {
    EXPECT_EQ(ClosingNotice(*client, 15000ms), Status::kNotAuthenticated);
  }
  // One more, a second after the flood's last line at least: it goes, and
  // says how many were left out since the last that went.
  auto last = Idle();
  EXPECT_EQ(ClosingNotice(*last, 15000ms), Status::kNotAuthenticated);
  const std::regex line("closing a connection from 127\\.0\\.0\\.[1-4]: no login within 1 s(?: \\(([0-9]+) more left "
                        "out\\))?\n");
  std::size_t lines = 0;
  std::size_t leftOut = 0;
  std::string log;
  EXPECT_TRUE(WaitFor([&] {
    log = Log();
    lines = 0;
    leftOut = 0;
    for (auto match = std::sregex_iterator(log.begin(), log.end(), line); match != std::sregex_iterator(); ++match) {
      ++lines;
      leftOut += (*match)[1].matched ? std::stoul((*match)[1]) : 0;
    }
    return lines + leftOut == 25;
  })) << log;
  EXPECT_LT(lines, 25u) << log;
}

// `server trust --replace` on a server whose key changed: the new key is
// shown and replaces the recorded one only once confirmed.
struct ReplaceCase {
  const char* name;
  bool fingerprintGiven;  // --fingerprint with the server's key
  bool replace;
  const char* input;      // "=" stands for the server's fingerprint as typed
  bool replaced;
  const char* says;       // a part of what kestravon-ctl prints
};

const ReplaceCase kReplaceCases[] = {
    {"without --replace", false, false, "", false, "give --replace to record it"},
    {"nothing on standard input", false, true, "", false, "nothing was replaced: type it on standard input"},
    {"another fingerprint typed", false, true, "SHA256:12\n", false, "the fingerprint typed is not the key"},
    {"the fingerprint typed", false, true, "=", true, "shows a new key"},
    {"the fingerprint given", true, true, "", true, "\"recorded\":\"replaced\""},
};

class ReplaceTest : public LoginTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, ANewKeyIsShownAndReplacesTheOldOnlyOnceConfirmed) {
  const ReplaceCase& c = GetParam();
  StartDaemon();
  std::smatch found;
  const std::string log = Log();
  ASSERT_TRUE(std::regex_search(log, found, std::regex("as (SHA256:[0-9A-F:]+)")));
  const std::string fingerprint = found[1];
  const std::string server = "127.0.0.1:" + std::to_string(m_port);
  std::string oldLine = server + " SHA256";
  for (int i = 0; i < 32; ++i) {
    oldLine += ":FF";
  }
  const std::string file = m_folder + "/known_servers";
  std::ofstream(file) << oldLine << "\n";
  ::chmod(file.c_str(), 0600);
  std::vector<std::string> arguments{"server", "trust", server, "--json"};
  if (c.replace) {
    arguments.push_back("--replace");
  }
  if (c.fingerprintGiven) {
    arguments.insert(arguments.end(), {"--fingerprint", fingerprint});
  }
  // Typed in lower case without colons, as a person may copy it.
  std::string typed = fingerprint.substr(7);
  typed.erase(std::remove(typed.begin(), typed.end(), ':'), typed.end());
  std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char ch) { return std::tolower(ch); });
  const std::string input = std::string(c.input) == "=" ? "sha256:" + typed + "\n" : c.input;
  std::string output;
  EXPECT_EQ(Ctl(arguments, input, output) == 0, c.replaced) << output;
  EXPECT_NE(output.find(c.says), std::string::npos) << output;
  // The new key is shown whenever it was asked for.
  if (c.replace && !c.fingerprintGiven) {
    EXPECT_NE(output.find("shows a new key:\n  " + fingerprint + "\n"), std::string::npos) << output;
  }
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, c.replaced ? server + " " + fingerprint : oldLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceTest, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& test) { return CaseName(test.param.name); });

}  // namespace
}  // namespace jobd::test
