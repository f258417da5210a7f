// The help file's path: from the environment or the installed place, always
// bounded by the caller's 260 bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "services/wndaid.h"

namespace {

// Checks which path UIGetHelpFile reports: the one named by the environment variable, or the
// installed file when the variable is unset. The variable belongs to the whole process, so the
// fixture saves it before a test and puts it back afterwards.
constexpr const char* kVariable = "KESTRAVON_HELP_FILE";

class HelpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv(kVariable)) m_saved = old;
    char pattern[] = "/tmp/kv-wndaid-help-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_directory = pattern;
  }
  void TearDown() override {
    m_saved ? setenv(kVariable, m_saved->c_str(), 1) : unsetenv(kVariable);
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
  }

  // A path of exactly `length` characters inside the test's directory.
  std::string PathOfLength(std::size_t length) const {
    // `length` must exceed the directory's length by at least one, or the unsigned subtraction
    // wraps. The directory name has 26 characters, so a length of 60 gives 33 letters after the
    // slash.
    return m_directory + "/" + std::string(length - m_directory.size() - 1, 'h');
  }

  std::string m_directory;
  // Empty means the variable was unset, which differs from being set to an empty string.
  std::optional<std::string> m_saved;
};

struct NamedCase {
  const char* what;
  std::size_t length;
  bool create;
  KSTATUS status;
  bool pathReturned;
};

// 259 characters and the NUL just fill the 260 bytes; 260 characters do not fit. A missing file
// still has its path returned, while a path that is too long returns an empty string.
const NamedCase kNamedCases[] = {
    {"short, present", 60, true, UI_STATUS_OK, true},
    {"259 characters, present", 259, true, UI_STATUS_OK, true},
    {"short, missing", 70, false, UI_STATUS_NOT_FOUND, true},
    {"260 characters", 260, true, UI_STATUS_TOO_LONG, false},
    {"4000 characters", 4000, false, UI_STATUS_TOO_LONG, false},
};

TEST_F(HelpFileTest, PathNamedByTheEnvironmentIsBounded) {
  constexpr std::size_t kGuard = 32;
  for (const NamedCase& c : kNamedCases) {
    const std::string path = PathOfLength(c.length);
    if (c.create) std::ofstream(path) << "<html></html>";
    setenv(kVariable, path.c_str(), 1);
    char buffer[UI_HELP_PATH_SIZE + kGuard];
    // The filler shows a write past the allowed size, since the last 32 bytes must still be '#',
    // and it makes an empty result prove that a NUL was written.
    std::memset(buffer, '#', sizeof buffer);

    EXPECT_EQ(UIGetHelpFile(buffer), c.status) << c.what;
    EXPECT_EQ(std::string(buffer), c.pathReturned ? path : std::string()) << c.what;
    EXPECT_EQ(std::string(buffer + UI_HELP_PATH_SIZE, kGuard), std::string(kGuard, '#')) << c.what;
  }
  EXPECT_EQ(UIGetHelpFile(nullptr), UI_STATUS_BAD_ARGUMENT);
}

TEST_F(HelpFileTest, InstalledHelpBesideTheProgramHasTheStatusWindowTopic) {
  unsetenv(kVariable);
  char buffer[UI_HELP_PATH_SIZE];
  ASSERT_EQ(UIGetHelpFile(buffer), UI_STATUS_OK) << buffer;
  const std::string path = buffer;
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/share/kestravon/help/kestravon-server.html")) << path;
  std::ifstream file(path);
  const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("id=\"topic-64288\""), std::string::npos);
}

}  // namespace
