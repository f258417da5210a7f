// The job server's systemd user units: the socket unit listens, and the
// service runs kestravon-jobd in the foreground on, the very socket where the
// status server and kestravon-ctl look by default; systemd-analyze, where it
// can run, accepts both units.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lanvo/connections.h"

namespace {

const std::string kUnits = KV_TEST_UNITS_DIR;

// The value of the first "key=" line of a unit file, "" when there is none.
std::string UnitValue(const std::string& file, const std::string& key) {
  std::ifstream in(kUnits + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + "=")) {
      return line.substr(key.size() + 1);
    }
  }
  return "";
}

// `text` with systemd's %t (the user's runtime folder) expanded.
std::string WithRuntimeFolder(std::string text, const std::string& runtime) {
  for (auto at = text.find("%t"); at != std::string::npos; at = text.find("%t", at + runtime.size())) {
    text.replace(at, 2, runtime);
  }
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

class SystemdUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-units-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    // An empty profile: the defaults count.
    ::setenv("KESTRAVON_PROFILE", (m_folder + "/kestravon.ini").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KESTRAVON_PROFILE");
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(m_folder);
  }

  std::string m_folder;
};

TEST_F(SystemdUnits, ListenAndServeWhereClientsLookByDefault) {
  const std::string socket = lanvo::LocalServer().endpoint.path;
  EXPECT_EQ(WithRuntimeFolder(UnitValue("kestravon-jobd.socket", "ListenStream"), m_folder), socket);

  const std::vector<std::string> command = Words(UnitValue("kestravon-jobd.service", "ExecStart"));
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(std::filesystem::path(command[0]).filename(), "kestravon-jobd");
  // In the background it would fork away from the readiness systemd waits for.
  EXPECT_NE(std::find(command.begin(), command.end(), "--foreground"), command.end());
  const auto option = std::find(command.begin(), command.end(), "--socket");
  ASSERT_TRUE(option != command.end() && option + 1 != command.end());
  EXPECT_EQ(WithRuntimeFolder(*(option + 1), m_folder), socket);
}

TEST_F(SystemdUnits, SystemdAcceptsThem) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  // systemd-analyze sets up a user manager of its own in the test's runtime
  // folder: no session is needed.
  const std::string command = "systemd-analyze --user verify '" + kUnits + "/kestravon-jobd.socket' '" + kUnits +
                              "/kestravon-jobd.service' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[512];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) {
    output.append(chunk, got);
  }
  const int status = ::pclose(pipe);
  if (output.find("Failed to initialize manager") != std::string::npos) {
    GTEST_SKIP() << "systemd-analyze cannot run here: " << output;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // Unknown keys and bad values are only warnings; any about these units fails.
  EXPECT_EQ(output.find("kestravon-jobd"), std::string::npos) << output;
}

}  // namespace
