// The client library's test fixture: the daemon program, the profile, logins.
#include "vrn_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "vrn/testing.h"

// Gives each test its own daemon process, with socket, database, log and profile in a fresh
// temporary folder. SetUp fixes the paths first, because the profile and the daemon's command line
// are built from them. StartDaemon returns once the socket accepts a connection or the wait fails,
// and m_daemon holds the process id that KillDaemon and SignalDaemon act on. Since paths stay the
// same within a test, a daemon killed and started again finds its earlier database.
extern char** environ;

namespace vrn_test {

std::string CaseName(const char* description) {
  std::string name = description;
  for (char& c : name) {
    // The cast matters: isalnum is undefined for a negative char. "killed and started again"
    // becomes "killed_and_started_again", which GoogleTest accepts as a parameter name.
    c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

void VrnFixture::SetUp() {
  // A writable array, since mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/vrn-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  m_folder = pattern;
  m_socket = m_folder + "/run/jobd.sock";
  m_absentSocket = m_folder + "/run/absent.sock";
  m_db = m_folder + "/data/jobd.db";
  m_profile = m_folder + "/kestravon.ini";
  ::setenv("KESTRAVON_PROFILE", m_profile.c_str(), 1);
  WriteDefaultProfile();
  StartDaemon();
}

void VrnFixture::TearDown() {
  // The library shuts down while its server can still run, and the folder goes only after the
  // daemon has been reaped.
  VrnShutdown();
  vrntest::SetServerDialogResponder({});
  KillDaemon();
  std::filesystem::remove_all(m_folder);
}

void VrnFixture::StartDaemon(const std::vector<std::string>& extra) {
  std::vector<std::string> arguments{KV_JOBD_BINARY, "--foreground", "--socket", m_socket, "--db", m_db,
                                     "--test-faults"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    // These pointers refer into the strings of `arguments`, so that vector must not change until
    // the spawn is done.
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = m_folder + "/jobd.log";
  // Appending keeps the stderr output of earlier daemons when a test restarts one.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int spawned = ::posix_spawn(&m_daemon, KV_JOBD_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  jobd::client::Endpoint endpoint;
  endpoint.path = m_socket;
  ASSERT_TRUE(WaitFor([&] { return jobd::client::Connection().Open(endpoint) == 0; }))
      << "the daemon does not serve " << m_socket;
}

int VrnFixture::RunTool(const char* binary, std::vector<std::string> args) const {
  args.insert(args.begin(), binary);
  args.insert(args.end(), {"--socket", m_socket});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, binary, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool ended by a signal has no exit code, hence -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void VrnFixture::KillDaemon() {
  if (m_daemon > 0) {
    ::kill(m_daemon, SIGKILL);
    ::waitpid(m_daemon, nullptr, 0);
  }
  // Makes a second call harmless: TearDown after a test's own kill won't signal a reaped id that
  // the system may have reused.
  m_daemon = -1;
}

void VrnFixture::SignalDaemon(int signal) { ::kill(m_daemon, signal); }

void VrnFixture::WriteProfile(const std::map<std::string, std::map<std::string, std::string>>& keys,
                              const std::vector<std::string>& connections) {
  std::ofstream file(m_profile, std::ios::trunc);
  for (const auto& [section, values] : keys) {
    file << "[" << section << "]\n";
    for (const auto& [key, value] : values) {
      file << key << "=" << value << "\n";
    }
  }
  file << "[Kestravon Connections]\n";
  for (std::size_t i = 0; i < connections.size(); ++i) {
    // Numbering starts at 1, so the first default entry reads "Server1=testhost,Kestravon,unix:"
    // plus the socket path.
    file << "Server" << i + 1 << "=" << connections[i] << "\n";
  }
}

void VrnFixture::WriteDefaultProfile() {
  WriteProfile({{"Kestravon Network Services", {{"Host Name", kHost}}},
                {"Kestravon Job Server", {{"Socket", m_socket}}}},
               {std::string(kHost) + "," + kDds + ",unix:" + m_socket, "otherhost,Second,unix:" + m_absentSocket});
}

void VrnFixture::LoginAsStatusServer() {
  ASSERT_EQ(VrnInitialize(), 0u);
  ASSERT_EQ(VrnLoginDDS(kHost, kDds, &m_user, 0, 1), 0u);
  ASSERT_NE(m_user, 0u);
}

std::unique_ptr<jobd::client::Connection> VrnFixture::Client(jobd::ClientKind kind) {
  auto client = std::make_unique<jobd::client::Connection>();
  jobd::client::Endpoint endpoint;
  endpoint.path = m_socket;
  // ASSERT cannot be used in a function that returns a value, so the connection is returned even
  // after a failure here.
  EXPECT_EQ(client->Open(endpoint), 0u);
  EXPECT_EQ(client->Login(kind, ""), 0u);
  return client;
}

VRNID VrnFixture::AttachDevice(const std::string& name) {
  const auto tool = Client();
  const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  VRNID device = 0;
  EXPECT_EQ(tool->AttachDevice(0x4D46, port, name, &device), 0u);
  // The attachment outlives this short session, as a device's would.
  EXPECT_EQ(tool->LeaveState(), 0u);
  return device;
}

}  // namespace vrn_test
