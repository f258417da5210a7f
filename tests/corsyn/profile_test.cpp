// The profile operations against a real file in a temporary folder, named by
// KESTRAVON_PROFILE.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/corsyn.h"

namespace {

namespace fs = std::filesystem;

// Exercises reading, writing and deleting profile keys on a real file in a new temporary folder
// for each test. The functions under test take no path: they find the file through
// KESTRAVON_PROFILE, which SetUp sets and forked children inherit. Tests either write through the
// library or plant raw text with WriteFile, then check both the values read back and the exact
// bytes of the file. The parameterised fixtures derive from this one, so each of their cases also
// starts without a profile.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "corsyn-profile-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    // Two missing folders: the first write has to make them.
    m_folder = m_root + "/config/kestravon";
    m_path = m_folder + "/kestravon.ini";
    // The last argument overwrites a value already in the environment, which keeps the tests away
    // from the profile of the user who runs them.
    setenv("KESTRAVON_PROFILE", m_path.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("KESTRAVON_PROFILE");
    fs::remove_all(m_root);
  }

  // Goes round the library, so no lock file is made and the file's mode depends on the umask; a
  // test that relies on the mode sets it itself.
  void WriteFile(const std::string& text) const {
    fs::create_directories(m_folder);
    std::ofstream(m_path, std::ios::binary) << text;
  }

  // Opening follows a symbolic link, so this gives the target's text when m_path is a link. A
  // missing file gives an empty string.
  std::string FileText() const {
    std::ostringstream text;
    text << std::ifstream(m_path, std::ios::binary).rdbuf();
    return text.str();
  }

  // No test stores the text "<default>", so a missing key can be told from one stored with an
  // empty value.
  static std::string Read(const char* section, const char* key, const char* defaultText = "<default>") {
    char buffer[2048];
    ReadProfileStr(section, key, buffer, sizeof buffer, defaultText);
    return buffer;
  }

  std::string m_root;
  std::string m_folder;
  std::string m_path;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST_F(ProfileTest, WritesReadBackInAPrivateFile) {
  struct Entry {
    const char* section;
    const char* key;
    const char* value;
  };
  // The values hold characters with a meaning in such a file, such as quotes, '=', ';', '#' and
  // brackets, and one is empty; all must come back unchanged.
  const Entry entries[] = {
      {"Monitor Position", "Monitor RectLeft", "812.."},
      {"Common", "Root Directory", "\\kestr"},
      {"Fonts", "Monitor FontName", "DejaVu Sans"},
      {"InstallReg", "FaxHeading", "Orvel = \"Fax\" ; #1 [x]"},
      {"VrnUtil", "DefaultDDSServer", ""},
  };
  for (const Entry& e : entries) {
    ASSERT_EQ(WrtProfileString(e.section, e.key, e.value), 0u) << e.key;
  }
  // A second write to the same key has to replace its value, which is why the loop below leaves
  // this key out.
  ASSERT_EQ(WrtProfileString("Monitor Position", "Monitor RectLeft", "300.."), 0u);

  EXPECT_EQ(Read("Monitor Position", "Monitor RectLeft"), "300..");
  for (const Entry& e : entries) {
    if (std::string(e.key) != "Monitor RectLeft") {
      char buffer[256];
      // Status 0 means the key was found, even for the empty DefaultDDSServer; an absent key gives
      // a non-zero status.
      EXPECT_EQ(ReadProfileStr(e.section, e.key, buffer, sizeof buffer, "<default>"), 0u) << e.key;
      EXPECT_STREQ(buffer, e.value);
      EXPECT_EQ(ProfileKeyExist(e.section, e.key), 1);
    }
  }
  EXPECT_EQ(ModeOf(m_path), 0600u);
  EXPECT_EQ(ModeOf(m_folder), 0700u);
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(m_folder)) {
    names.push_back(file.path().filename());
  }
  std::sort(names.begin(), names.end());
  // The exact list shows that a write leaves no temporary file behind, only the profile and its
  // lock. Sorting is needed because a directory is listed in no fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"kestravon.ini", "kestravon.ini.lock"}));
}

TEST_F(ProfileTest, NamesIgnoreLetterCase) {
  ASSERT_EQ(WrtProfileString("Monitor Position", "Monitor RectTop", "20.."), 0u);
  ASSERT_EQ(WrtProfileString("MONITOR POSITION", "monitor recttop", "40.."), 0u);
  EXPECT_EQ(Read("monitor position", "MONITOR RECTTOP"), "40..");
  // The second write updates the one entry and keeps the spelling of the first, for the section as
  // well as the key.
  EXPECT_EQ(FileText(), "[Monitor Position]\nMonitor RectTop = 40..\n");
}

TEST_F(ProfileTest, AbsentKeysGiveTheDefaultsAndReadsCreateNothing) {
  char buffer[48];
  // The status reports the missing key, but the buffer holds the default all the same, so a caller
  // may use it without looking at the status.
  EXPECT_NE(ReadProfileStr("Common", "Orlan", buffer, sizeof buffer, "orlan98"), 0u);
  EXPECT_STREQ(buffer, "orlan98");
  EXPECT_EQ(ReadProfileInt("Kestravon Network Services", "Server Installed", 7), 7);
  EXPECT_EQ(ProfileKeyExist("InstallReg", "AnswerMode"), 0);
  EXPECT_FALSE(fs::exists(m_root + "/config"));

  ASSERT_EQ(WrtProfileString("Common", "FaxManager", "telvox2"), 0u);
  // The file exists now, so these two cover a missing key in a present section and a present key
  // name asked for in another section.
  EXPECT_EQ(Read("Common", "Orlan", "orlan98"), "orlan98");
  EXPECT_EQ(Read("Setup", "FaxManager", ""), "");
}

// The expected length is the smaller of the value's length and the buffer's length minus one: 1000
// characters in 256 bytes give 255, 5 in 48 give 5, and 5 in a single byte leave only the NUL.
struct BoundCase {
  int valueLength;
  int bufferLength;
  int expectedLength;
};

class ProfileBoundTest : public ProfileTest, public ::testing::WithParamInterface<BoundCase> {};

// The buffer gets the value's first bytes and a NUL, never a byte beyond its
// length, whether the text comes from the file or from the default.
TEST_P(ProfileBoundTest, CopiesAtMostLengthMinusOneCharacters) {
  const BoundCase& c = GetParam();
  std::string value;
  for (int i = 0; i < c.valueLength; ++i) {
    // The running alphabet makes a copy that starts at the wrong place visible, which a single
    // repeated letter would hide.
    value += static_cast<char>('a' + i % 26);
  }
  ASSERT_EQ(WrtProfileString("Fonts", "Monitor FontName", value.c_str()), 0u);
  constexpr char kGuard = '\x7e';
  // "Absent" was never written, so the second round takes the same text from the default.
  for (const char* section : {"Fonts", "Absent"}) {
    // 16 guard bytes lie behind the length that the function is told about. The guard is no
    // letter, so an overrun by the value or by its NUL changes one.
    std::vector<char> buffer(static_cast<std::size_t>(c.bufferLength) + 16, kGuard);
    ReadProfileStr(section, "Monitor FontName", buffer.data(), c.bufferLength, value.c_str());
    EXPECT_EQ(std::string(buffer.data()), value.substr(0, static_cast<std::size_t>(c.expectedLength))) << section;
    for (std::size_t i = static_cast<std::size_t>(c.bufferLength); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kGuard) << section << " byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ProfileBoundTest,
                         ::testing::Values(BoundCase{1000, 256, 255}, BoundCase{300, 40, 39}, BoundCase{256, 256, 255},
                                           BoundCase{255, 256, 255}, BoundCase{5, 48, 5}, BoundCase{5, 2, 1},
                                           BoundCase{5, 1, 0}, BoundCase{0, 22, 0}));

// With no room for even a NUL, the call must fail and leave the buffer alone; a negative length
// must not be taken for a huge unsigned one.
TEST_F(ProfileTest, NoBufferOrNoLengthWritesNothing) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_NE(ReadProfileStr("Fonts", "Monitor FontName", buffer, 0, "Arial"), 0u);
  EXPECT_NE(ReadProfileStr("Fonts", "Monitor FontName", buffer, -1, "Arial"), 0u);
  EXPECT_NE(ReadProfileStr("Fonts", "Monitor FontName", nullptr, 4, "Arial"), 0u);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
}

struct NumberCase {
  const char* text;
  int expected;
};

class ProfileNumberTest : public ProfileTest, public ::testing::WithParamInterface<NumberCase> {};

// The default 99 applies only when the key is absent: "abc" and an empty value are present and
// give 0. Reading stops at the first character that is not a digit, so "812.." gives 812, and
// numbers out of range stop at INT_MAX or INT_MIN instead of wrapping.
TEST_P(ProfileNumberTest, ConvertsLikeAtoi) {
  WriteFile(std::string("[Kestravon Network Services]\nServer Installed=") + GetParam().text + "\n");
  EXPECT_EQ(ReadProfileInt("Kestravon Network Services", "Server Installed", 99), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ProfileNumberTest,
                         ::testing::Values(NumberCase{"812..", 812}, NumberCase{"  -5", -5}, NumberCase{"+17", 17},
                                           NumberCase{"\v3", 3}, NumberCase{"abc", 0}, NumberCase{"", 0},
                                           NumberCase{"- 4", 0}, NumberCase{"12abc", 12},
                                           NumberCase{"99999999999", INT_MAX}, NumberCase{"-99999999999", INT_MIN}));

// Whatever the file holds, reads give what can be parsed and the defaults
// for the rest, and a write still works afterwards.
class ProfileDamagedFileTest : public ProfileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProfileDamagedFileTest, GivesDefaultsAndStaysWritable) {
  WriteFile(GetParam());
  EXPECT_EQ(Read("Common", "Orlan", "orlan98"), "orlan98");
  EXPECT_EQ(ReadProfileInt("Common", "Orlan", 5), 5);
  EXPECT_EQ(ProfileKeyExist("Common", "Orlan"), 0);
  ASSERT_EQ(WrtProfileString("Common", "Orlan", "orlan99"), 0u);
  EXPECT_EQ(Read("Common", "Orlan"), "orlan99");
}

// The lengths 12 and 18 keep the embedded NUL bytes, at which a plain literal would be cut off. In
// the other texts Orlan stands under an unclosed header, before its section, or on a different
// line from its '='.
INSTANTIATE_TEST_SUITE_P(Contents, ProfileDamagedFileTest,
                         ::testing::Values(std::string(""), std::string("\xff\xfe\x00\x01garbage\x80", 12),
                                           std::string("[Common\nOrlan=x\n"), std::string("Orlan=x\n[Common]\n"),
                                           std::string("[Common]\nOrlan\n=x\n"),
                                           std::string("[Common]\n\0Orlan=x\n", 18)));

TEST_F(ProfileTest, AFolderInPlaceOfTheFileGivesDefaultsAndRefusesWrites) {
  fs::create_directories(m_path);
  EXPECT_EQ(Read("Common", "Orlan", "orlan98"), "orlan98");
  EXPECT_NE(WrtProfileString("Common", "Orlan", "x"), 0u);
  EXPECT_NE(DeleteProfileKey("Common", "Orlan"), 0u);
  // A write that replaced whatever lies at the path would destroy the folder, so it must still be
  // there after both refusals.
  EXPECT_TRUE(fs::is_directory(m_path));
}

TEST_F(ProfileTest, AWriteThroughASymbolicLinkKeepsTheLink) {
  const std::string target = m_root + "/shared.ini";
  std::ofstream(target) << "[Common]\nOrlan = orlan98\n";
  fs::create_directories(m_folder);
  fs::create_symlink(target, m_path);
  ASSERT_EQ(WrtProfileString("Fonts", "Monitor FontName", "Arial"), 0u);
  // Renaming a new file over m_path would turn the link into a plain file and leave the target
  // stale; the write has to reach the target instead.
  EXPECT_TRUE(fs::is_symlink(m_path));
  EXPECT_EQ(FileText(), "[Common]\nOrlan = orlan98\n\n\n[Fonts]\nMonitor FontName = Arial\n");
}

constexpr int kKeysPerWriter = 40;

// A child process that writes keys <prefix>0 .. <prefix>39 to the profile
// `profile` names (the inherited one when empty) and ends with 0 when every
// write succeeded.
pid_t StartKeyWriter(const std::string& prefix, const std::string& profile) {
  const pid_t child = fork();
  // The parent also returns here when fork failed, with -1, which ExpectEveryKeyOf catches.
  if (child != 0) return child;
  if (!profile.empty()) setenv("KESTRAVON_PROFILE", profile.c_str(), 1);
  int failures = 0;
  for (int i = 0; i < kKeysPerWriter; ++i) {
    const std::string key = prefix + std::to_string(i);
    failures += WrtProfileString("Writers", key.c_str(), std::to_string(i).c_str()) != 0 ? 1 : 0;
  }
  // _exit ends the child at once; returning would let it carry on with the parent's test run.
  _exit(failures == 0 ? 0 : 1);
}

// Waits for the writers, then finds every key of every one of them.
void ExpectEveryKeyOf(const std::vector<std::pair<std::string, pid_t>>& writers) {
  // Every writer is waited for before the first key is read, since a key missing earlier might
  // merely not have been written yet.
  for (const auto& [prefix, child] : writers) {
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << prefix;
  }
  for (const auto& [prefix, child] : writers) {
    for (int i = 0; i < kKeysPerWriter; ++i) {
      const std::string key = prefix + std::to_string(i);
      // The default -1 equals no index, so a lost key cannot pass for a written one.
      EXPECT_EQ(ReadProfileInt("Writers", key.c_str(), -1), i) << key;
    }
  }
}

// Writers through the link and through the file itself take one lock: no
// write of either is lost, and the lock lies beside the file replaced.
TEST_F(ProfileTest, WritersThroughALinkAndThroughItsFileShareOneLock) {
  const std::string target = m_root + "/shared.ini";
  std::ofstream(target) << "[Common]\nOrlan = orlan98\n";
  fs::create_directories(m_folder);
  fs::create_symlink(target, m_path);
  // Both children are started before the call begins to wait for either, so their writes can
  // overlap. The keys are then read through the link.
  ExpectEveryKeyOf({{"link", StartKeyWriter("link", m_path)}, {"file", StartKeyWriter("file", target)}});
  // The lock's name comes from the resolved file. A lock named after the link would differ from
  // the one taken by the direct writer, and each could then overwrite the other's keys.
  EXPECT_TRUE(fs::exists(target + ".lock"));
  EXPECT_FALSE(fs::exists(m_path + ".lock"));
}

// A profile no program should trust, made from a plain one.
struct UntrustedCase {
  const char* name;
  void (*spoil)(const std::string& path);
  // Must follow the profile's path and a space in what the library prints to stderr.
  const char* reason;
  bool needsRoot;
};

void MakeFifo(const std::string& path) {
  // mkfifo fails when the path already exists, so the plain file goes first. Opening a FIFO for
  // reading normally blocks until a writer opens it, which is the endless wait that the child
  // process guards against.
  fs::remove(path);
  mkfifo(path.c_str(), 0600);
}
void GiveToAnotherUser(const std::string& path) { (void)!chown(path.c_str(), 65534, 65534); }
// The owner keeps read and write in both modes, so the one added write bit, 0020 here and 0002
// below, is the only reason for a refusal.
void LetGroupWrite(const std::string& path) { chmod(path.c_str(), 0620); }
void LetOthersWrite(const std::string& path) { chmod(path.c_str(), 0602); }

const UntrustedCase kUntrusted[] = {
    {"Fifo", MakeFifo, "is not a regular file", false},
    {"AnotherUsersFile", GiveToAnotherUser, "belongs to another user", true},
    {"GroupMayWrite", LetGroupWrite, "may be written by other users", false},
    {"OthersMayWrite", LetOthersWrite, "may be written by other users", false},
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const UntrustedCase& c, std::ostream* os) { *os << c.name; }

class ProfileUntrustedTest : public ProfileTest, public ::testing::WithParamInterface<UntrustedCase> {};

// Read and written in a child process, so that a read that waits forever
// shows as a failure here rather than as a test that never ends.
TEST_P(ProfileUntrustedTest, GivesDefaultsRefusesWritesAndSaysWhy) {
  const UntrustedCase& untrusted = GetParam();
  if (untrusted.needsRoot && geteuid() != 0) {
    GTEST_SKIP() << "giving the profile to another user needs root";
  }
  WriteFile("[Common]\nOrlan = planted\n");
  // A loose umask could leave the new file writable by the group, and the owner case would then be
  // refused for the wrong reason.
  chmod(m_path.c_str(), 0600);
  untrusted.spoil(m_path);
  const std::string said = m_root + "/stderr.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The message goes to a file that the parent reads once the child has ended. Exit code 3 sets
    // a failed redirection apart from a failed check, which gives 1.
    if (!freopen(said.c_str(), "w", stderr)) _exit(3);
    const bool defaulted = Read("Common", "Orlan", "orlan98") == "orlan98";
    const bool refused = WrtProfileString("Common", "Orlan", "x") != 0;
    // _exit does not flush the standard streams, so a buffered message would be lost without this.
    std::fflush(stderr);
    _exit(defaulted && refused ? 0 : 1);
  }
  int status = 0;
  pid_t ended = 0;
  // Polls up to 1000 times at 10 ms, so a child that hangs is given about 10 seconds.
  for (int waited = 0; waited < 1000 && ended == 0; ++waited) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    // The child has to be gone and reaped before the test fails, or it would stay blocked after
    // the folder is removed.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "reading the profile did not return";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ostringstream message;
  message << std::ifstream(said).rdbuf();
  EXPECT_NE(message.str().find(m_path + " " + untrusted.reason), std::string::npos) << message.str();
  // In the FIFO case the path is still a FIFO, and opening it here would block the test itself.
  if (fs::is_regular_file(m_path)) {
    EXPECT_EQ(FileText(), "[Common]\nOrlan = planted\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileUntrustedTest, ::testing::ValuesIn(kUntrusted),
                         [](const auto& test) { return std::string(test.param.name); });

struct RefusedCase {
  const char* section;
  const char* key;
  const char* value;
};

class ProfileRefusedTest : public ProfileTest, public ::testing::WithParamInterface<RefusedCase> {};

// Text that would read back as something else, or add entries, is refused
// and leaves the file as it was.
TEST_P(ProfileRefusedTest, LeavesTheFileUnchanged) {
  ASSERT_EQ(WrtProfileString("Common", "Orlan", "orlan98"), 0u);
  const std::string before = FileText();
  const RefusedCase& c = GetParam();
  EXPECT_NE(WrtProfileString(c.section, c.key, c.value), 0u);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(ProfileKeyExist("Fonts", "Monitor FontName"), 0);
}

// A line break in a value would start a new entry or section, "a=b" would be split at its '=', and
// a leading ';' or '[' would turn the key into a comment or a header. Null names and a null value
// are refused too, and do not count as a deletion.
INSTANTIATE_TEST_SUITE_P(Texts, ProfileRefusedTest,
                         ::testing::Values(RefusedCase{"Common", "Orlan", "x\n[Fonts]\nMonitor FontName=y"},
                                           RefusedCase{"Common", "Orlan", "x\rMonitor FontName=y"},
                                           RefusedCase{"Common", "a=b", "x"}, RefusedCase{"Common", "", "x"},
                                           RefusedCase{"Common", ";Orlan", "x"}, RefusedCase{"Common", "[Fonts]", "x"},
                                           RefusedCase{"Common", " Orlan", "x"},
                                           RefusedCase{"Fonts]\n[Common", "Orlan", "x"}, RefusedCase{"", "Orlan", "x"},
                                           RefusedCase{"Common", "Orlan", nullptr}, RefusedCase{nullptr, "Orlan", "x"},
                                           RefusedCase{"Common", nullptr, "x"}));

TEST_F(ProfileTest, DeleteRemovesTheKeyAndTheEmptiedSection) {
  ASSERT_EQ(WrtProfileString("InstallReg", "Prefix", "0"), 0u);
  ASSERT_EQ(WrtProfileString("InstallReg", "FaxNumber", "123"), 0u);
  ASSERT_EQ(WrtProfileString("Common", "Orlan", "orlan98"), 0u);

  EXPECT_EQ(DeleteProfileKey("InstallReg", "Prefix"), 0u);
  EXPECT_EQ(ProfileKeyExist("InstallReg", "Prefix"), 0);
  EXPECT_EQ(ProfileKeyExist("InstallReg", "FaxNumber"), 1);

  EXPECT_EQ(DeleteProfileKey("installreg", "FAXNUMBER"), 0u);
  // Removing the last key takes the section's header with it, and the names match in another
  // letter case.
  EXPECT_EQ(FileText(), "[Common]\nOrlan = orlan98\n");
  // Deleting a key that is already gone counts as success and leaves the file's text alone.
  EXPECT_EQ(DeleteProfileKey("InstallReg", "FaxNumber"), 0u);
  EXPECT_EQ(FileText(), "[Common]\nOrlan = orlan98\n");
}

// Two processes writing different keys at the same time: every key of both
// ends up in the file.
TEST_F(ProfileTest, ConcurrentWritersInTwoProcessesLoseNoKey) {
  // An empty profile name leaves both children on the inherited path. Its folders do not exist
  // yet, so the two writers may also meet while creating them.
  ExpectEveryKeyOf({{"a", StartKeyWriter("a", "")}, {"b", StartKeyWriter("b", "")}});
}

}  // namespace
