// Starting programs from a command line without a shell, and the help
// viewer, with a helper program that writes down its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop.h"
#include "desktop_test_support.h"
#include "framework/framework.h"

namespace {

using namespace desktop_test;

constexpr int kWaitMs = 10000;
// What StartProgram returns here for a program that started. The failures tested below give 2 or
// 8.
constexpr UINT kStarted = 33;

std::string WithBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class DesktopProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::Reset();
    kfw::desktop::ResetForTests();
    // A titled window makes this process listen on the desktop registry:
    // started programs must not inherit that socket.
    m_window = new CFrameWnd;
    ASSERT_TRUE(m_window->Create(nullptr, "Program Start Test", WS_POPUP, CRect(0, 0, 40, 20)));
  }
  void TearDown() override {
    if (m_window != nullptr) m_window->DestroyWindow();
    fwtest::Reset();
    kfw::desktop::ResetForTests();
  }
  // The marker's lines once it has written them; empty after the deadline.
  std::string WaitForMarker() {
    // The marker renames its finished file into place, so once the name exists the whole text can
    // be read. A missed deadline isn't reported here; it shows up as a mismatch in the caller's
    // comparison.
    fwtest::RunUntil([&] { return std::filesystem::exists(m_marker); }, kWaitMs);
    return ReadFile(m_marker);
  }

  // The order of these members matters: the runtime folder, the marker path and its variable are
  // all initialized from members above them, so m_dir has to come first.
  TempDir m_dir;
  ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.path()};
  std::string m_marker = m_dir.File("marker.txt");
  ScopedEnv m_markerEnv{"KV_MARKER_OUT", m_marker};
  CFrameWnd* m_window = nullptr;
};

struct CommandCase {
  const char* name;
  std::string arguments;  // what follows the program
  std::string written;    // the marker's lines
};
// Names the case in failure messages, where googletest would otherwise print the raw bytes of the
// struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public DesktopProgramStartTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTest, SplitsWordsWithoutAShell) {
  ASSERT_EQ(StartProgram((std::string(KV_DESKTOP_MARKER) + " " + GetParam().arguments).c_str(), SW_SHOWNORMAL),
            kStarted);
  // The marker writes one argument a line and then its count of sockets above descriptor 2.
  // "sockets 0" therefore also checks that the registry socket opened in SetUp did not leak into
  // the started program.
  EXPECT_EQ(WaitForMarker(), GetParam().written + "sockets 0\n");
}

// Quotes group a word and are dropped, so "two words" arrives as one argument. The last case has
// no blanks and must arrive as a single word, with no variable filled in and no command run.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandCase{"Words", "alpha beta", "alpha\nbeta\n"},
                      CommandCase{"RunsOfBlanks", "  alpha \t beta  ", "alpha\nbeta\n"},
                      CommandCase{"QuotedWordKeepsBlanks", "\"two words\" x", "two words\nx\n"},
                      CommandCase{"BackslashesBecomeSlashes", "kestr\\data\\file", "kestr/data/file\n"},
                      CommandCase{"ShellCharactersStayText", "$HOME;`id`|x", "$HOME;`id`|x\n"}),
    [](const auto& command) { return std::string(command.param.name); });

TEST_F(DesktopProgramStartTest, ProgramPathWithBackslashesStarts) {
  EXPECT_EQ(StartProgram((WithBackslashes(KV_DESKTOP_MARKER) + " one").c_str(), SW_SHOWNORMAL), kStarted);
  EXPECT_EQ(WaitForMarker(), "one\nsockets 0\n");
}

TEST_F(DesktopProgramStartTest, BareNameIsLookedForOnPath) {
  std::filesystem::create_symlink(KV_DESKTOP_MARKER, m_dir.File("kv-marker"));
  // PATH holds just the folder with the link, so the bare name can be found nowhere else.
  ScopedEnv path("PATH", m_dir.path());
  EXPECT_EQ(StartProgram("kv-marker found", SW_SHOWNORMAL), kStarted);
  EXPECT_EQ(WaitForMarker(), "found\nsockets 0\n");
}

// Programs that lie only in the working folder, and the ways a command line
// or PATH could point there.
struct WorkingFolderCase {
  const char* name;
  const char* commandLine;
  const char* path;
};
void PrintTo(const WorkingFolderCase& c, std::ostream* os) { *os << c.name; }

// Runs with the working folder set to one that holds startable programs. A lookup that fell back
// to that folder would succeed and leave a marker, so a failed start shows that the folder was not
// searched.
class WorkingFolderTest : public DesktopProgramStartTest, public ::testing::WithParamInterface<WorkingFolderCase> {
 protected:
  void SetUp() override {
    DesktopProgramStartTest::SetUp();
    std::filesystem::create_directory(m_dir.File("work"));
    // "kv-marker" serves the relative and PATH cases. "My" is the first word of the unquoted "My
    // Programs\kestr\orlan98", which a split at blanks would try to start.
    for (const char* name : {"kv-marker", "My"}) {
      std::filesystem::create_symlink(KV_DESKTOP_MARKER, m_dir.File(std::string("work/") + name));
    }
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.File("work"));
  }
  void TearDown() override {
    // The working folder belongs to the whole process, so it is put back before the base class
    // cleans up; otherwise later tests would run inside this test's folder.
    std::filesystem::current_path(m_previous);
    DesktopProgramStartTest::TearDown();
  }
  std::filesystem::path m_previous;
};

TEST_P(WorkingFolderTest, NothingStartsFromTheWorkingFolder) {
  ScopedEnv path("PATH", GetParam().path);
  EXPECT_EQ(StartProgram(GetParam().commandLine, SW_SHOWNORMAL), 2u);
  EXPECT_FALSE(std::filesystem::exists(m_marker));
}

// An empty PATH entry, between two colons or after the last one, traditionally means the working
// folder, just as "." does. "../work" leads from the working folder back to itself. Each of these
// must be passed over, giving result 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingFolderTest,
    ::testing::Values(
        // A folder name with a blank, unquoted: the first word is "My".
        WorkingFolderCase{"UnquotedFolderWithABlank", "My Programs\\kestr\\orlan98", "/usr/bin:/bin"},
        WorkingFolderCase{"RelativePath", "./kv-marker x", "/usr/bin:/bin"},
        WorkingFolderCase{"EmptyPathEntry", "kv-marker x", "/usr/bin::/bin"},
        WorkingFolderCase{"TrailingEmptyPathEntry", "kv-marker x", "/usr/bin:"},
        WorkingFolderCase{"DotPathEntry", "kv-marker x", ".:/usr/bin"},
        WorkingFolderCase{"RelativePathEntry", "kv-marker x", "../work"}),
    [](const auto& command) { return std::string(command.param.name); });

TEST_F(DesktopProgramStartTest, FailuresReportNotFoundOrCannotStart) {
  std::ofstream(m_dir.File("not-a-program")) << "text";
  // Without any execute bit the file can't be run even by root, so the case gives the same result
  // whoever runs the tests.
  chmod(m_dir.File("not-a-program").c_str(), 0644);
  ScopedEnv path("PATH", m_dir.path());
  // A path, a bare name or an empty command line that leads to no program gives 2. A file that
  // exists but can't be run gives 8, so callers can tell the two apart.
  struct {
    std::string commandLine;
    UINT expected;
  } const cases[] = {
      {m_dir.File("missing-program"), 2},
      {"kv-missing-program-name", 2},
      {"", 2},
      {m_dir.File("not-a-program"), 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartProgram(c.commandLine.c_str(), SW_SHOWNORMAL), c.expected) << c.commandLine;
  }
}

TEST_F(DesktopProgramStartTest, HelpOpensTheFileAtTheTopicWithTheDesktopOpener) {
  // The marker poses as xdg-open, and PATH names just this folder, so no real viewer opens and the
  // address handed to the opener ends up in the marker file.
  std::filesystem::create_symlink(KV_DESKTOP_MARKER, m_dir.File("xdg-open"));
  ScopedEnv path("PATH", m_dir.path());
  std::ofstream(m_dir.File("help.html")) << "<html></html>";

  EXPECT_FALSE(ShowHelp(0, m_dir.File("missing.html").c_str(), HELP_CONTEXT, 64288));
  ASSERT_TRUE(ShowHelp(0, m_dir.File("help.html").c_str(), HELP_CONTEXT, 64288));
  // The topic number becomes the fragment of the file address: 64288 gives "#topic-64288". The
  // exact comparison also shows that the opener got this one argument and nothing else.
  EXPECT_EQ(WaitForMarker(), "file://" + m_dir.File("help.html") + "#topic-64288\nsockets 0\n");
}

TEST_F(DesktopProgramStartTest, HooksTakeRequestsInsteadOfTheDesktop) {
  std::vector<fwtest::ProgramStart> starts;
  fwtest::SetProgramStarter([&](const fwtest::ProgramStart& s) {
    starts.push_back(s);
    return 2u;
  });
  std::vector<fwtest::HelpRequest> helps;
  fwtest::SetHelpRecorder([&](const fwtest::HelpRequest& h) {
    helps.push_back(h);
    return TRUE;
  });
  // Neither path has to exist, because the hooks stand in for the desktop. The results are the
  // hooks' own, 2 and TRUE, and the paths reach them with their backslashes unchanged.
  EXPECT_EQ(StartProgram("\\kestr\\orlan98", SW_SHOWNORMAL), 2u);
  EXPECT_TRUE(ShowHelp(7, "\\kestr\\help.html", HELP_CONTEXT, 64288));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].commandLine, "\\kestr\\orlan98");
  ASSERT_EQ(helps.size(), 1u);
  EXPECT_EQ(helps[0].file, "\\kestr\\help.html");
  EXPECT_EQ(helps[0].data, 64288u);
  EXPECT_FALSE(std::filesystem::exists(m_marker));
}

}  // namespace
