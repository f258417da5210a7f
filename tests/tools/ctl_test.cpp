// kestravon-ctl as people and tests use it: `setup` writes the profile as
// the installer would, the device commands attach, show and detach, a job
// advances page by page as a reader of the job server sees it, another
// application's session counts, and bad input ends with one sentence and
// exit status 1. Every report asked for with --json parses.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "client/client.h"
#include "peripheral_fixture.h"
#include "services/corsyn.h"

namespace kv_test {
namespace {

// Runs the real kestravon-ctl binary as a child process, mostly against a job server started for
// each test, and then checks what it left behind. Report calls Run, which calls Spawn and reads
// the output back from two files in the test's folder. The effects are checked apart from that
// output, in the profile through ProfileText or on the server through a session of the test's own,
// opened by Reader. Processes meant to outlive one command go into m_background, which TearDown
// kills before the folder and the server are cleaned up.
struct CtlResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as "", the same as an empty one.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The default "(absent)" equals none of the values the tests expect, so a key that was never
// written fails its check visibly.
std::string ProfileText(const char* section, const char* key) {
  char value[256] = {};
  ReadProfileStr(section, key, value, sizeof value, "(absent)");
  return value;
}

// The common fixture: one running job server per test, helpers to run the tool, and a session to
// look at the server from outside. The folder and the socket path come from PeripheralFixture.
class CtlTest : public PeripheralFixture {
 protected:
  void SetUp() override {
    PeripheralFixture::SetUp();
    m_daemon = StartDaemon();
    // A fatal failure here skips the test body, while TearDown still runs.
    ASSERT_NE(m_daemon, 0);
  }

  void TearDown() override {
    // A child started by Spawn stays a zombie until it is waited for, even when it ended long ago,
    // so its pid cannot pass to another process before this kill. For a pid that is not a child of
    // the test, waitpid returns at once.
    for (const pid_t pid : m_background) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // The base comes last, so that no background process is left using the folder or the server
    // while they go away.
    PeripheralFixture::TearDown();
  }

  // Starts kestravon-ctl with the arguments, its output going to files.
  pid_t Spawn(const std::vector<std::string>& args) {
    // Every call uses the same two files and truncates them, so a command's output has to be read
    // before the next one starts.
    const std::string out = m_folder + "/ctl.out";
    const std::string err = m_folder + "/ctl.err";
    const pid_t pid = ::fork();
    // If the program cannot be started, the child leaves with 127, which none of the tests
    // expects. It uses _exit so that the test program's own exit handlers and buffered output do
    // not run a second time in the child.
    if (pid == 0) {
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      // execv takes pointers to non-const char, hence the casts. The pointers reach into args,
      // which stays alive until the program is replaced.
      std::vector<char*> argv{const_cast<char*>(KV_CTL_BINARY)};
      for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      ::execv(KV_CTL_BINARY, argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Waits for the command to end before reading the files, so the output is complete. A command
  // that keeps running needs Spawn instead, or this would not return.
  CtlResult Run(const std::vector<std::string>& args) {
    int status = 0;
    ::waitpid(Spawn(args), &status, 0);
    CtlResult result;
    // A command killed by a signal gets 128 plus the signal's number, as in a shell: SIGKILL (9)
    // gives 137, which cannot be mistaken for the exit statuses 0, 1 and 2 the tests look for.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = FileText(m_folder + "/ctl.out");
    result.err = FileText(m_folder + "/ctl.err");
    return result;
  }

  // Runs the command with --json, expects success and returns the report.
  QJsonObject Report(std::vector<std::string> args) {
    args.push_back("--json");
    const CtlResult result = Run(args);
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller gets an empty object, in which every number reads as 0; tests
    // that go on to use an id therefore often check it against 0 first.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    QJsonParseError problem{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out), &problem);
    EXPECT_EQ(problem.error, QJsonParseError::NoError) << result.out;
    EXPECT_TRUE(document.isObject()) << result.out;
    return document.object();
  }

  // A tool's session on the fixture's daemon.
  jobd::client::Connection& Reader() {
    // The session is opened at the first use, not in SetUp, so a test that needs a server with
    // other options can replace the server first. It logs in as a tool, which does not count as a
    // connected application.
    if (!m_reader.IsOpen()) {
      jobd::client::Endpoint endpoint;
      endpoint.path = m_socket;
      EXPECT_EQ(m_reader.Open(endpoint), 0u);
      EXPECT_EQ(m_reader.Login(jobd::ClientKind::kTool, ""), 0u);
    }
    return m_reader;
  }

  // One int32 item, or -1 when it cannot be read.
  std::int64_t ReadInt(jobd::ObjectId object, std::uint32_t item, std::uint32_t instance = 0) {
    const jobd::client::ItemRequest request{item, instance, static_cast<std::uint8_t>(jobd::ItemType::kInt32), 4};
    std::vector<jobd::client::ItemResult> results;
    if (Reader().ReadItems(object, std::span(&request, 1), &results) != 0) {
      // The same value stands for a refused read, so a test can also use it to show that an item
      // is gone.
      return -1;
    }
    const std::vector<std::uint8_t>& b = results[0].bytes;
    // The bytes come lowest first: 1B 80 00 00 is 32795. The top byte is shifted as unsigned so
    // that it cannot overflow an int, and the last cast brings negative values back: FE FF FF FF
    // is -2.
    return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  }

  // A failed request gives 0xFFFFFFFF, which is neither the 0 nor the 1 the tests wait for.
  std::uint32_t ConnectedApplications() {
    jobd::client::ServerInfo info;
    return Reader().GetServerInfo(&info) == 0 ? info.connectedApplications : 0xFFFFFFFF;
  }

  pid_t m_daemon = 0;
  // Processes that may still run when the test ends; a pid is added right after its start, before
  // any check that could leave the test early.
  std::vector<pid_t> m_background;
  jobd::client::Connection m_reader;
};

TEST_F(CtlTest, SetupWritesTheProfileAsTheInstallerWould) {
  const QJsonObject report = Report({"setup", "server", "--device-model", "11", "--device-name", "Front Desk",
                                     "--port", "2", "--port-mode", "3", "--default-server", "hostb", "--connection",
                                     "hosta,Kestravon,unix:/tmp/a.sock", "--connection", "hostb,Lab,tcp:127.0.0.1:7001",
                                     "--fax-received", "Local", "--fax-cover", "Kestravon Ltd", "--fax-prefix", "9",
                                     "--fax-heading", "From the front desk", "--fax-number", "555 0100",
                                     "--fax-answer-mode", "2", "--device-uri",
                                     "ipp://localhost:631/printers/Office"});
  EXPECT_EQ(report["serverInstalled"].toInt(), 1);
  EXPECT_EQ(report["faxSettings"].toBool(), true);

  // Sections and keys have to match the profile's spelling letter for letter. The connections are
  // numbered from 1 in the order given on the command line.
  const std::vector<std::array<const char*, 3>> expected{
      {"Kestravon Network Services", "Server Installed", "1"},
      {"Kestravon Device", "Model", "11"},
      {"Kestravon Device", "Name", "Front Desk"},
      {"Kestravon Device", "Port", "2"},
      {"Kestravon Device", "Port Mode", "3"},
      {"Kestravon Device", "Device URI", "ipp://localhost:631/printers/Office"},
      {"Kestravon Connections", "Server1", "hosta,Kestravon,unix:/tmp/a.sock"},
      {"Kestravon Connections", "Server2", "hostb,Lab,tcp:127.0.0.1:7001"},
      {"VrnUtil", "DefaultDDSServer", "hostb"},
      {"InstallReg", "ReceivedFaxes", "Local"},
      {"InstallReg", "CoverPageCompnay", "Kestravon Ltd"},
      {"InstallReg", "Prefix", "9"},
      {"InstallReg", "FaxHeading", "From the front desk"},
      {"InstallReg", "FaxNumber", "555 0100"},
      {"InstallReg", "AnswerMode", "2"},
  };
  for (const auto& [section, key, value] : expected) {
    EXPECT_EQ(ProfileText(section, key), value) << section << " / " << key;
  }

  // A client machine; the list given replaces the whole list.
  Report({"setup", "client", "--connection", "hostc,Kestravon,unix:/tmp/c.sock"});
  EXPECT_EQ(ProfileText("Kestravon Network Services", "Server Installed"), "0");
  EXPECT_EQ(ProfileText("Kestravon Connections", "Server1"), "hostc,Kestravon,unix:/tmp/c.sock");
  EXPECT_EQ(ProfileKeyExist("Kestravon Connections", "Server2"), 0);
  // Options that are not given keep what the profile already has, also when the machine changes
  // from server to client.
  EXPECT_EQ(ProfileText("Kestravon Device", "Name"), "Front Desk");
  EXPECT_EQ(ProfileText("Kestravon Device", "Device URI"), "ipp://localhost:631/printers/Office");

  // An empty URI goes back to the simulated device.
  Report({"setup", "server", "--device-uri", ""});
  EXPECT_EQ(ProfileKeyExist("Kestravon Device", "Device URI"), 0);
}

// The value of --share is optional. In the first command the next argument is --json, another
// option, so the port is 7010; in the second the 7443 is taken as the port.
TEST_F(CtlTest, SetupSharesTheServerAndNamesAnotherMachinesServer) {
  // Sharing: every interface, on the default port or the one given.
  EXPECT_EQ(Report({"setup", "server", "--share"})["listen"].toString(), "*:7010");
  EXPECT_EQ(ProfileText("Kestravon Job Server", "Listen"), "*:7010");
  Report({"setup", "server", "--share", "7443", "--device-name", "Desk"});
  EXPECT_EQ(ProfileText("Kestravon Job Server", "Listen"), "*:7443");

  // A client machine given HOST:PORT gets the server in its list, once.
  Report({"setup", "client", "--connection", "lab,Kestravon,unix:/tmp/lab.sock"});
  // The second run must find the entry of the first and add nothing, which is why Server3 is
  // checked to be absent.
  for (int run = 0; run < 2; ++run) {
    Report({"setup", "client", "--default-server", "Office-PC:7443"});
  }
  EXPECT_EQ(ProfileText("VrnUtil", "DefaultDDSServer"), "Office-PC");
  EXPECT_EQ(ProfileText("Kestravon Connections", "Server1"), "lab,Kestravon,unix:/tmp/lab.sock");
  // Office-PC:7443 is split: the name before the port becomes the default server, and the whole
  // becomes the address of a new entry after the existing one.
  EXPECT_EQ(ProfileText("Kestravon Connections", "Server2"), "Office-PC,Kestravon,tcp:Office-PC:7443");
  EXPECT_EQ(ProfileKeyExist("Kestravon Connections", "Server3"), 0);
  Report({"setup", "client", "--default-server", "[fd00::5]:7010"});
  // The brackets around an IPv6 address are dropped from the name but kept in the address, where
  // they separate the address's colons from the port's.
  EXPECT_EQ(ProfileText("Kestravon Connections", "Server3"), "fd00::5,Kestravon,tcp:[fd00::5]:7010");
}

// Without --server, kestravon-ctl goes where the device driver goes: on a
// client machine to the default server, on the server machine to its own.
TEST_F(CtlTest, WithoutServerGoesToTheServerThisMachineUses) {
  // Nothing listens on none.sock, so the result tells which server was asked: success means the
  // fixture's server, found through the connection list, and a failure naming none.sock means this
  // machine's own.
  ASSERT_EQ(WrtProfileString("Kestravon Job Server", "Socket", (m_folder + "/none.sock").c_str()), 0u);
  Report({"setup", "client", "--connection", "office,Kestravon,unix:" + m_socket, "--default-server", "office"});
  EXPECT_EQ(Run({"server", "show"}).exitCode, 0);
  Report({"setup", "server"});
  const CtlResult own = Run({"server", "show"});
  // A server that cannot be reached ends with 2, apart from the 1 of bad input.
  EXPECT_EQ(own.exitCode, 2);
  EXPECT_NE(own.err.find("none.sock"), std::string::npos) << own.err;
}

TEST_F(CtlTest, DeviceAttachShowDetach) {
  const QJsonObject attached = Report({"device", "attach", "--model", "12", "--name", "Desk", "--port", "3",
                                      "--device-uri", "ipps://printer.example/ipp/print"});
  const auto device = static_cast<jobd::ObjectId>(attached["device"].toInteger());
  ASSERT_NE(device, 0u);
  // Recorded for the status server's next start.
  EXPECT_EQ(ProfileText("Kestravon Device", "Device URI"), "ipps://printer.example/ipp/print");
  EXPECT_EQ(Reader().CheckDevice(device), 0u);
  // The model given on the command line, read back from the server itself and not from the tool's
  // report.
  EXPECT_EQ(ReadInt(device, 1045), 12);

  Report({"device", "cassette", "1", "3"});
  const QJsonObject shown = Report({"device", "show"});
  EXPECT_EQ(shown["device"].toInteger(), device);
  EXPECT_EQ(shown["name"].toString(), "Desk");
  bool openCassette = false;
  // The whole list is searched, so the test does not depend on the order of the items. Cassette 1
  // in state 3 has to appear as item 1034, instance 1, value 3.
  for (const QJsonValue item : shown["items"].toArray()) {
    const QJsonObject entry = item.toObject();
    openCassette |= entry["item"].toInt() == 1034 && entry["instance"].toInt() == 1 && entry["value"].toInt() == 3;
  }
  EXPECT_TRUE(openCassette);

  Report({"device", "detach"});
  // The old id must be reported as absent, not merely as unreadable.
  EXPECT_EQ(Reader().CheckDevice(device), static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent));
  const CtlResult after = Run({"device", "show"});
  EXPECT_EQ(after.exitCode, 2);
  EXPECT_NE(after.err.find("no device is attached"), std::string::npos) << after.err;
}

// The simulated device's supplies as the status server reads them: set,
// shown with what their levels mean, and fewer set again leave no instance
// of the ones gone.
TEST_F(CtlTest, DeviceSuppliesSetAndShown) {
  // The waste box below is given without a low level, which may be left out. Its 92 percent is a
  // fullness, so it is shown as nearly full, while the toner's 8 is below its low level of 10. The
  // unknown level of -2 gets no state at all.
  const auto device = static_cast<jobd::ObjectId>(Report({"device", "attach"})["device"].toInteger());
  EXPECT_TRUE(Report({"device", "supplies"})["supplies"].toArray().isEmpty());
  Report({"device", "supplies", "set", "--supply", "Cyan Toner,#00FFFF,tonerCartridge,8,10", "--supply",
          "Black Toner,#000000,toner-cartridge,-2,10", "--supply", "Waste Box,none,waste-toner,92"});
  const QJsonArray shown = Report({"device", "supplies"})["supplies"].toArray();
  ASSERT_EQ(shown.size(), 3);
  struct Expected {
    const char* name;
    const char* type;
    const char* colorName;
    const char* level;
    const char* state;
  };
  const Expected expected[] = {{"Cyan Toner", "toner-cartridge", "cyan", "8 %", "low"},
                               {"Black Toner", "toner-cartridge", "black", "unknown", ""},
                               {"Waste Box", "waste-toner", "no colour", "92 % full", "nearly full"}};
  for (int i = 0; i < 3; ++i) {
    const QJsonObject supply = shown[i].toObject();
    EXPECT_EQ(supply["name"].toString().toStdString(), expected[i].name);
    EXPECT_EQ(supply["type"].toString().toStdString(), expected[i].type);
    EXPECT_EQ(supply["colorName"].toString().toStdString(), expected[i].colorName);
    EXPECT_EQ(supply["shown"].toString().toStdString(), expected[i].level);
    EXPECT_EQ(supply["state"].toString().toStdString(), expected[i].state);
  }
  // Item 1060 holds the number of supplies and 1064 the level, one instance for each supply
  // counted from 0.
  EXPECT_EQ(ReadInt(device, 1060), 3);
  EXPECT_EQ(ReadInt(device, 1064, 0), 8);

  Report({"device", "supplies", "set", "--supply", "Black Toner,#000000,toner,50"});
  EXPECT_EQ(ReadInt(device, 1060), 1);
  EXPECT_EQ(ReadInt(device, 1064, 0), 50);
  // Instance 2 held the waste box's 92. The count alone would not show a leftover, so the read
  // itself has to fail.
  EXPECT_EQ(ReadInt(device, 1064, 2), -1) << "the gone supply's level is still there";
  const CtlResult table = Run({"device", "supplies"});
  EXPECT_EQ(table.exitCode, 0) << table.err;
  EXPECT_NE(table.out.find("Black Toner"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("50 %"), std::string::npos) << table.out;
}

// The device played against a job server whose item quota allows two
// cassette states: the third is refused with its status, written over is taken.
TEST_F(CtlTest, AWriteOverTheItemQuotaIsRefusedByName) {
  StopDaemon(m_daemon);
  // Two cassette states of 4 bytes each fill the 8 bytes exactly.
  m_daemon = StartDaemon("", "", false, {"--max-item-bytes", "8"});
  ASSERT_NE(m_daemon, 0);
  Report({"device", "attach"});
  Report({"device", "cassette", "0", "3"});
  Report({"device", "cassette", "1", "3"});
  const CtlResult refused = Run({"device", "cassette", "2", "3"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("ITEM_QUOTA_EXCEEDED"), std::string::npos) << refused.err;
  // Cassette 1 already has its 4 bytes, so writing it again needs no more room even though the
  // quota is full.
  Report({"device", "cassette", "1", "0"});
}

// With --detach the command returns while the job is still being played, so the five pages, 50 ms
// apart, can be watched from here.
TEST_F(CtlTest, PrintJobAdvancesPageByPageAsAReaderSeesIt) {
  const auto device = static_cast<jobd::ObjectId>(Report({"device", "attach"})["device"].toInteger());
  const QJsonObject started =
      Report({"job", "print", "--pages", "5", "--interval-ms", "50", "--name", "Report", "--detach"});
  const auto job = static_cast<jobd::ObjectId>(started["job"].toInteger());
  ASSERT_NE(job, 0u);
  // The device points to its print job in item 1037; the job has its page count in 1004, the page
  // reached in 1005, its state in 1001 and its status in 1002.
  EXPECT_EQ(ReadInt(device, 1037), job);
  EXPECT_EQ(ReadInt(job, 1004), 5);

  // Sample the device and the job until the job has ended.
  std::vector<std::int64_t> pages;
  ASSERT_TRUE(WaitFor([&] {
    // The state is read after the activity: if it is still 3, the job had not ended when the
    // activity was read, and the print bit 0x01 is expected. The last page is left out because the
    // job is about to end there.
    const std::int64_t page = ReadInt(job, 1005);
    const std::int64_t activity = ReadInt(device, 1033);
    const std::int64_t state = ReadInt(job, 1001);
    if (state == 3 && page < 5) {
      EXPECT_EQ(activity & 0x01, 0x01) << "page " << page;
    }
    // Only changes are kept, so pages may read 1, 3, 5 when a sample misses one. The checks below
    // ask for rising values that end at 5, not for every page.
    if (pages.empty() || pages.back() != page) {
      pages.push_back(page);
    }
    return state == 1;
  }));
  EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end())) << ::testing::PrintToString(pages);
  EXPECT_EQ(pages.back(), 5);
  EXPECT_GE(pages.size(), 2u) << "the pages did not advance while watched";
  // This is read once, without waiting, so the device's bit has to be cleared by the time the job
  // shows its end state.
  EXPECT_EQ(ReadInt(device, 1033) & 0x01, 0);
  EXPECT_EQ(ReadInt(job, 1002), 0);
}

TEST_F(CtlTest, JobReportsTheConditionAtThePageAskedAndItsEndState) {
  const auto device = static_cast<jobd::ObjectId>(Report({"device", "attach"})["device"].toInteger());
  // Without --detach the command returns only when the job has ended, so everything below can be
  // read at once. The condition on page 2 of 2 leaves its status 32795 in the job, and --end-state
  // replaces the usual 1 with 2.
  const QJsonObject done = Report({"job", "fax-send", "--pages", "2", "--interval-ms", "0", "--condition-at", "2",
                                   "--status", "32795", "--end-state", "2", "--number", "555 0199"});
  const auto job = static_cast<jobd::ObjectId>(done["job"].toInteger());
  EXPECT_EQ(ReadInt(device, 1039), job);
  EXPECT_EQ(ReadInt(device, 1033) & 0x04, 0);
  EXPECT_EQ(ReadInt(job, 1005), 2);
  EXPECT_EQ(ReadInt(job, 1002), 32795);
  EXPECT_EQ(ReadInt(job, 1001), 2);
}

// The items a job monitor of the status server reads of a job of each kind,
// in one request: a job played without a telephone number answers them all.
struct MonitorReadCase {
  const char* kind;
  std::vector<std::uint32_t> texts;  // the rest are int32
  std::vector<std::uint32_t> ints;
};

// Without this, the framework would print a failing parameter as raw bytes. It is found only
// because it is in the same namespace as the type.
void PrintTo(const MonitorReadCase& c, std::ostream* out) { *out << c.kind; }

class CtlMonitorReadTest : public CtlTest, public ::testing::WithParamInterface<MonitorReadCase> {};

TEST_P(CtlMonitorReadTest, AnswersTheWholeListWithoutANumber) {
  Report({"device", "attach"});
  const auto job = static_cast<jobd::ObjectId>(
      Report({"job", GetParam().kind, "--pages", "2", "--interval-ms", "0", "--name", "No number"})["job"]
          .toInteger());
  std::vector<jobd::client::ItemRequest> list;
  // Numbers and texts go into one list, since the point is that a single request is answered as a
  // whole; one refused item would not show if each were read alone.
  for (const std::uint32_t item : GetParam().ints) {
    list.push_back({item, 0, static_cast<std::uint8_t>(jobd::ItemType::kInt32), 4});
  }
  for (const std::uint32_t item : GetParam().texts) {
    list.push_back({item, 0, static_cast<std::uint8_t>(jobd::ItemType::kText), 64});
  }
  std::vector<jobd::client::ItemResult> results;
  ASSERT_EQ(Reader().ReadItems(job, list, &results), 0u);
  EXPECT_EQ(ReadInt(job, 1005), 2);
  EXPECT_EQ(ReadInt(job, 1001), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CtlMonitorReadTest,
    ::testing::Values(MonitorReadCase{"print", {1014}, {1002, 1005, 1004, 1001}},
                      MonitorReadCase{"scan-host", {}, {1002, 1005, 1001}},
                      MonitorReadCase{"fax-send", {1014, 1700}, {1002, 1005, 1004, 1001}},
                      MonitorReadCase{"fax-receive", {1014, 1700}, {1002, 1005, 1004, 1001}},
                      MonitorReadCase{"phone", {1014, 1700}, {1002, 1005, 1004, 1001}}),
    [](const auto& test) {
      std::string name = test.param.kind;
      // A hyphen is not allowed in a test name, so "scan-host" becomes scan_host.
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// A print job starts while a fax is received: the print's start is held up
// between its read of the device and its write (a delay the job server adds
// to its writes) while the fax job starts and sets its bit. Both bits stay;
// both are cleared at the end.
TEST_F(CtlTest, JobsStartingTogetherKeepEachOthersActivityBit) {
  StopDaemon(m_daemon);
  m_daemon = StartDaemon("", "", true);
  ASSERT_NE(m_daemon, 0);
  const auto device = static_cast<jobd::ObjectId>(Report({"device", "attach"})["device"].toInteger());
  ASSERT_EQ(Reader().Fault(kv_test::ToolWriteDelay(1500, 2)), 0u);

  // The print's page lasts 4 seconds and the fax's 6, so the two overlap and the print ends first.
  // The order of the checks at the end relies on that.
  const pid_t print = Spawn({"job", "print", "--name", "Report", "--pages", "1", "--interval-ms", "4000"});
  m_background.push_back(print);
  // The print's job has its first page: its next steps are the device's.
  ASSERT_TRUE(WaitFor([&] {
    // A command started by Spawn gives no report to take the job's id from, so the job is looked
    // up as the only member of the device's set of jobs.
    std::vector<jobd::ObjectId> jobs;
    jobd::SetId set = 0;
    std::uint32_t count = 0;
    if (Reader().EstablishSet(static_cast<std::uint32_t>(jobd::SetKind::kDeviceJobs), device, &set, &count) != 0) {
      return false;
    }
    jobd::ObjectId job = 0;
    const bool made = count == 1 && Reader().GetSetMember(set, 0, &job) == 0;
    // Released on every attempt, as the condition is polled and each attempt establishes a new
    // set.
    Reader().ReleaseSet(set);
    return made && ReadInt(job, 1001) == 3;
  }));
  const QJsonObject fax =
      Report({"job", "fax-receive", "--name", "Incoming", "--pages", "1", "--interval-ms", "6000", "--detach"});
  m_background.push_back(static_cast<pid_t>(fax["pid"].toInteger()));

  ASSERT_TRUE(WaitFor([&] { return (ReadInt(device, 1033) & 0x01) != 0; })) << "the print never showed";
  // 0x09 is the print's 0x01 and the fax's 0x08 together. A start that wrote back the value it had
  // read earlier would leave only one of them.
  EXPECT_EQ(ReadInt(device, 1033), 0x09) << "a bit was lost";
  // The print's end must take away its own bit only. A direct change from 0x09 to 0 would never
  // pass through 0x08, and the wait would fail.
  ASSERT_TRUE(WaitFor([&] { return ReadInt(device, 1033) == 0x08; })) << "the print's end: " << ReadInt(device, 1033);
  ASSERT_TRUE(WaitFor([&] { return ReadInt(device, 1033) == 0; })) << "the fax's end: " << ReadInt(device, 1033);
}

TEST_F(CtlTest, FaxesAndFailedJobsAsTheStatusServerCountsThem) {
  const auto inbox = static_cast<jobd::ObjectId>(Report({"inbox", "add", "--name", "From Bob"})["inbox"].toInteger());
  jobd::client::FolderRecord record{};
  ASSERT_EQ(Reader().ReadFolder(inbox, &record), 0u);
  // Byte 120 of the folder record follows the added fax: 1 after one was added, 0 once the folder
  // is cleared.
  EXPECT_EQ(record[120], 1);
  Report({"inbox", "clear"});
  ASSERT_EQ(Reader().ReadFolder(inbox, &record), 0u);
  EXPECT_EQ(record[120], 0);

  Report({"failed", "add"});
  // One job is added as already examined, so the report counts two failed jobs but the server only
  // one unexamined.
  const QJsonObject failed = Report({"failed", "add", "--examined"});
  const auto failedJobs = jobd::kFailedJobsObject;
  std::uint32_t unexamined = 0;
  ASSERT_EQ(Reader().CountUnexamined(failedJobs, &unexamined), 0u);
  EXPECT_EQ(unexamined, 1u);
  EXPECT_EQ(failed["failedJobs"].toInt(), 2);
  Report({"failed", "examine-all"});
  ASSERT_EQ(Reader().CountUnexamined(failedJobs, &unexamined), 0u);
  EXPECT_EQ(unexamined, 0u);
}

TEST_F(CtlTest, HeldApplicationCountsUntilItIsKilled) {
  // This call also opens the test's own tool session, which must not be counted.
  ASSERT_EQ(ConnectedApplications(), 0u);
  const pid_t holder = Spawn({"app", "hold"});
  m_background.push_back(holder);
  ASSERT_TRUE(WaitFor([&] { return ConnectedApplications() == 1; }));
  // The command connects to the server as well, yet the count stays at 1: only the held session is
  // an application's.
  const QJsonObject shown = Report({"server", "show"});
  EXPECT_EQ(shown["connectedApplications"].toInt(), 1);
  EXPECT_EQ(shown["applicationSessions"].toArray().size(), 1);
  EXPECT_EQ(shown["shutdownState"].toInt(), 0);

  ::kill(holder, SIGTERM);
  // The server has to notice by itself that the session is gone, which can take a moment, hence
  // the wait.
  EXPECT_TRUE(WaitFor([&] { return ConnectedApplications() == 0; }));
}

struct BadInputCase {
  const char* name;
  std::vector<std::string> args;
};

// Bad input is refused before any job server is asked: none runs here.
class CtlBadInputTest : public CtlTest, public ::testing::WithParamInterface<BadInputCase> {
 protected:
  // Goes past CtlTest::SetUp to the base, so that the folder exists but no server is started. A
  // command that asked a server before checking its arguments would fail differently.
  void SetUp() override { PeripheralFixture::SetUp(); }
};

TEST_P(CtlBadInputTest, GivesOneSentenceAndExitStatusOneAndChangesNothing) {
  // Taken before the command runs, so that a command which writes some settings and then refuses
  // the rest is caught. A profile that does not exist reads as "" both times.
  const std::string profileBefore = FileText(m_folder + "/kestravon.ini");
  const CtlResult result = Run(GetParam().args);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  ASSERT_TRUE(result.err.starts_with("kestravon-ctl: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with(".\n")) << result.err;
  // Together with the ending checked above, one newline in all means that the message is a single
  // line, without a usage text after it.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(FileText(m_folder + "/kestravon.ini"), profileBefore);
}

// The names are used as test names unchanged, so they hold letters only. Several rows lie just
// past a limit: page 3 of a 2-page job, 0 pages, or a supply level of -4 where -3 is the lowest
// with a meaning. Port 70000 is above 65535, the highest there is.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtlBadInputTest,
    ::testing::Values(
        BadInputCase{"NoCommand", {}}, BadInputCase{"UnknownCommand", {"frobnicate"}},
        BadInputCase{"ShareOnAClient", {"setup", "client", "--share"}},
        BadInputCase{"SharePortOutOfRange", {"setup", "server", "--share", "70000"}},
        BadInputCase{"DefaultServerPortOnAServer", {"setup", "server", "--default-server", "hostb:7010"}},
        BadInputCase{"TrustWithoutHost", {"server", "trust"}},
        BadInputCase{"TrustBadFingerprint", {"server", "trust", "hostb:7010", "--fingerprint", "SHA256:12"}},
        BadInputCase{"TrustPrinterWithoutTls", {"printers", "trust", "ipp://printer.example/ipp/print"}},
        BadInputCase{"TrustPrinterNotIpp", {"printers", "trust", "dnssd://Office._ipps._tcp.local/"}},
        BadInputCase{"TrustPrinterBadFingerprint",
                     {"printers", "trust", "ipps://printer.example/ipp/print", "--fingerprint", "SHA256:12"}},
        BadInputCase{"PrintersWaitTooLong", {"printers", "--wait-ms", "3600000"}},
        BadInputCase{"GroupWithoutCommand", {"device"}},
        BadInputCase{"UnknownOption", {"device", "attach", "--colour", "red"}},
        BadInputCase{"MissingValue", {"job", "print", "--pages"}},
        BadInputCase{"NumberOutOfRange", {"job", "print", "--pages", "0"}},
        BadInputCase{"NotANumber", {"device", "cassette", "one", "3"}},
        BadInputCase{"MissingArgument", {"device", "set", "1036"}},
        BadInputCase{"ExtraArgument", {"device", "show", "now"}},
        BadInputCase{"RepeatedOption", {"job", "print", "--pages", "2", "--pages", "3"}},
        BadInputCase{"FlagWithValue", {"job", "print", "--detach=yes"}},
        BadInputCase{"ConditionWithoutStatus", {"job", "print", "--condition-at", "1"}},
        BadInputCase{"ConditionAfterLastPage", {"job", "print", "--pages", "2", "--condition-at", "3", "--status", "18"}},
        BadInputCase{"UnknownType", {"device", "set", "1036", "1", "--type", "float"}},
        BadInputCase{"PartOfTheFaxSettings", {"setup", "server", "--fax-number", "555 0100"}},
        BadInputCase{"BadConnection", {"setup", "client", "--connection", "hosta,unix:/tmp/a.sock"}},
        BadInputCase{"DeviceUriNotIpp", {"setup", "server", "--device-uri", "usb://Orvel/LaserBench"}},
        BadInputCase{"AttachDeviceUriNotIpp", {"device", "attach", "--device-uri", "dnssd://Office._ipp._tcp.local/"}},
        BadInputCase{"UnknownServer", {"server", "show", "--server", "no-such-host"}},
        BadInputCase{"SupplyWithoutLevel", {"device", "supplies", "set", "--supply", "Cyan,#00FFFF,toner"}},
        BadInputCase{"SupplyColourNotRgb", {"device", "supplies", "set", "--supply", "Cyan,cyan,toner,40"}},
        BadInputCase{"SupplyLevelBelowTheSpecialOnes", {"device", "supplies", "set", "--supply", "Cyan,none,toner,-4"}}),
    [](const ::testing::TestParamInfo<BadInputCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kv_test
