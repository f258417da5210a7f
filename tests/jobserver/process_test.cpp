// The kestravon-jobd program itself: acknowledged writes survive SIGKILL,
// SIGTERM stops it cleanly, bad options and unsafe places fail with one
// sentence, it starts in the background only once it serves, and a TCP
// secret is stored only as derived keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "auth/challenge.h"
#include "test_client.h"

namespace jobd::test {
namespace {

struct Finished {
  int exitCode = -1;
  std::string errors;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jobd-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_socket = m_folder + "/run/jobd.sock";
    m_db = m_folder + "/data/jobd.db";
  }
  void TearDown() override {
    for (const pid_t pid : m_running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(m_folder);
  }

  // Starts the program with `arguments`; standard error goes to `errors`,
  // standard input comes from `input`.
  pid_t Spawn(const std::vector<std::string>& arguments, const std::string& errors = "/dev/null",
              const std::string& input = "/dev/null") {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open(input.c_str(), O_RDONLY);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(KV_JOBD_BINARY)};
      for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(KV_JOBD_BINARY, argv.data());
      ::_exit(127);
    }
    m_running.push_back(pid);
    return pid;
  }

  Finished Run(const std::vector<std::string>& arguments, const std::string& input = "/dev/null") {
    const std::string errors = m_folder + "/errors.txt";
    const pid_t pid = Spawn(arguments, errors, input);
    Finished finished;
    finished.exitCode = Wait(pid);
    std::ifstream file(errors);
    std::stringstream text;
    text << file.rdbuf();
    finished.errors = text.str();
    return finished;
  }

  int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::erase(m_running, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::string> ServeArguments() const { return {"--foreground", "--socket", m_socket, "--db", m_db}; }

  // A logged-in client of the daemon at the socket, once it answers.
  std::unique_ptr<TestClient> ConnectWhenServing(const std::string& socket) {
    std::unique_ptr<TestClient> client;
    WaitFor([&] {
      client = TestClient::ConnectLocal(socket);
      return client != nullptr;
    });
    if (client == nullptr || client->HelloLogin(ClientKind::kTool) == 0) {
      ADD_FAILURE() << "the daemon does not serve " << socket;
      return nullptr;
    }
    return client;
  }

  std::string m_folder;
  std::string m_socket;
  std::string m_db;
  std::vector<pid_t> m_running;
};

TEST_F(ProcessTest, AcknowledgedWritesSurviveSigkill) {
  std::vector<std::uint32_t> acknowledged;
  for (std::uint32_t round = 0; round < 3; ++round) {
    const pid_t daemon = Spawn(ServeArguments());
    auto client = ConnectWhenServing(m_socket);
    ASSERT_NE(client, nullptr);
    // Everything acknowledged in earlier rounds is there.
    for (const std::uint32_t item : acknowledged) {
      ASSERT_EQ(ReadValue(client->Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4))), item * 7)
          << "item " << item << " lost";
    }
    const std::uint32_t first = 20000 + round * 1000;
    for (std::uint32_t item = first; item < first + 40; ++item) {
      ASSERT_EQ(client->Call(Command::kWriteItems, WriteInt32(kServerObject, item, 0, item * 7)).status, Status::kOk);
      acknowledged.push_back(item);
    }
    // Killed with writes still in flight; those may or may not be kept.
    for (std::uint32_t item = first + 40; item < first + 60; ++item) {
      client->Send(ToWire(Command::kWriteItems), WriteInt32(kServerObject, item, 0, item * 7));
    }
    ::kill(daemon, SIGKILL);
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

TEST_F(ProcessTest, SigtermEndsSessionsAndRemovesTheSocket) {
  const pid_t daemon = Spawn(ServeArguments());
  auto client = ConnectWhenServing(m_socket);
  ASSERT_NE(client, nullptr);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_FALSE(std::filesystem::exists(m_socket));
  // The database is free for the next daemon.
  const pid_t next = Spawn(ServeArguments());
  EXPECT_NE(ConnectWhenServing(m_socket), nullptr);
  ::kill(next, SIGTERM);
  EXPECT_EQ(Wait(next), 0);
}

struct RefusedStart {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;
};

class RefusedStartTest : public ProcessTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, FailsWithOneSentence) {
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    argument = std::regex_replace(argument, std::regex("FOLDER"), m_folder);
  }
  ::mkdir((m_folder + "/open").c_str(), 0755);
  ::chmod((m_folder + "/open").c_str(), 0755);
  const Finished finished = Run(arguments);
  EXPECT_NE(finished.exitCode, 0);
  EXPECT_EQ(std::count(finished.errors.begin(), finished.errors.end(), '\n'), 1) << finished.errors;
  EXPECT_EQ(finished.errors.rfind("kestravon-jobd: ", 0), 0u) << finished.errors;
  EXPECT_NE(finished.errors.find(GetParam().says), std::string::npos) << finished.errors;
}

const RefusedStart kRefused[] = {
    {"unknown option", {"--bogus"}, "unknown option --bogus"},
    {"port without number", {"--tcp"}, "--tcp needs a value"},
    {"port out of range", {"--tcp", "70000"}, "is not a port number"},
    {"empty event limit", {"--max-events", "0"}, "is not an event queue limit"},
    {"socket folder open to others",
     {"--foreground", "--socket", "FOLDER/open/jobd.sock", "--db", "FOLDER/data/jobd.db"},
     "can be reached by other users"},
    {"in the background too",
     {"--socket", "FOLDER/open/jobd.sock", "--db", "FOLDER/data/jobd.db"},
     "can be reached by other users"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedStartTest, ::testing::ValuesIn(kRefused),
                         [](const auto& test) { return CaseName(test.param.name); });

TEST_F(ProcessTest, OneDaemonPerDatabase) {
  const pid_t daemon = Spawn(ServeArguments());
  ASSERT_NE(ConnectWhenServing(m_socket), nullptr);
  const Finished second = Run({"--foreground", "--socket", m_folder + "/run/other.sock", "--db", m_db});
  EXPECT_NE(second.exitCode, 0);
  EXPECT_NE(second.errors.find("another kestravon-jobd is using the database"), std::string::npos) << second.errors;
  const Finished third = Run({"--foreground", "--socket", m_socket, "--db", m_folder + "/data/other.db"});
  EXPECT_NE(third.errors.find("another kestravon-jobd is already serving"), std::string::npos) << third.errors;
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

TEST_F(ProcessTest, InTheBackgroundItReturnsOnceItServes) {
  const Finished starter = Run({"--socket", m_socket, "--db", m_db});
  ASSERT_EQ(starter.exitCode, 0) << starter.errors;
  auto client = TestClient::ConnectLocal(m_socket);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(client->HelloLogin(ClientKind::kTool), 0u);
  const int pid = client->PeerPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_TRUE(WaitFor([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(ProcessTest, ATcpSecretIsKeptOnlyAsDerivedKeys) {
  const std::string secret = "correct horse battery staple";
  const std::string input = m_folder + "/secret.txt";
  std::ofstream(input) << secret << "\n";
  const Finished stored = Run({"--db", m_db, "--set-secret", "alice"}, input);
  ASSERT_EQ(stored.exitCode, 0) << stored.errors;

  const std::string log = m_folder + "/log.txt";
  std::vector<std::string> arguments = ServeArguments();
  arguments.insert(arguments.end(), {"--tcp", "0"});
  const pid_t daemon = Spawn(arguments, log);
  ASSERT_NE(ConnectWhenServing(m_socket), nullptr);
  std::smatch port;
  std::string text;
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream file(log);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return std::regex_search(text, port, std::regex("127\\.0\\.0\\.1:([0-9]+)"));
  }));
  auto client = TestClient::ConnectTcp(static_cast<std::uint16_t>(std::stoi(port[1])));
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->Hello().status, Status::kOk);
  auth::Nonce clientNonce{1, 2, 3};
  const Reply challenge =
      client->Call(Command::kAuthStart, Payload().Text("alice").Bytes({clientNonce.begin(), clientNonce.end()}));
  ASSERT_EQ(challenge.status, Status::kOk);
  auth::Salt salt{};
  std::copy_n(challenge.payload.begin(), salt.size(), salt.begin());
  auth::Nonce serverNonce{};
  std::copy_n(challenge.payload.begin() + 20, serverNonce.size(), serverNonce.begin());
  const auto message = auth::AuthMessage("alice", clientNonce, serverNonce);
  const auth::Key proof = auth::ClientProof(secret, salt, challenge.Word(4), message);
  EXPECT_EQ(client->Call(Command::kAuthProof, Payload().Bytes({proof.begin(), proof.end()})).status, Status::kOk);
  EXPECT_NE(client->Login(ClientKind::kApplication), 0u);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);

  // Neither the database nor the log holds the secret.
  for (const std::string& file : {m_db, log}) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace jobd::test
