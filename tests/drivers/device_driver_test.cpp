// The device-driver layer: MFDInitialize attaches the device the profile
// configures to the job server this machine uses, and MFDShutDown detaches it;
// with a device URI it starts, watches and stops the printer bridge instead.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/client.h"
#include "peripheral_fixture.h"
#include "services/corsyn.h"
#include "services/drivers.h"

namespace kv_test {
namespace {

// Checks the device driver from outside, by what a job server reports after MFDInitialize and
// again after MFDShutDown. Each test writes profile entries first, since they decide which server
// is used and whether a device or the bridge is started. A second client connection, separate from
// the driver's own, then looks up the device and reads its items. The parameterized tests run the
// same steps over different server choices and over a device attached beforehand.
struct Profile {
  const char* section;
  const char* key;
  const char* value;  // "@" stands for the fixture's socket
};

struct ServerChoiceCase {
  const char* name;
  std::vector<Profile> profile;
};

// Put and Reader depend on m_socket, which SetUp fills in, so they can be used only from a test
// body or later.
class DriverFixture : public PeripheralFixture {
 protected:
  // Turns "hosta,Kestravon,unix:@" into the same entry ending in the fixture's socket path, which
  // is not known when the case tables are built. Only the first "@" is replaced, and a value
  // without one is written as it stands. A failed write ends Put but not the calling test.
  void Put(const Profile& entry) {
    std::string value = entry.value;
    if (const auto at = value.find('@'); at != std::string::npos) {
      value.replace(at, 1, m_socket);
    }
    ASSERT_EQ(WrtProfileString(entry.section, entry.key, value.c_str()), 0u);
  }

  // A tool's session on the fixture's daemon.
  std::unique_ptr<jobd::client::Connection> Reader() {
    // These checks are EXPECT because ASSERT cannot be used in a function that returns a value; a
    // failed login therefore still hands back the connection.
    auto reader = std::make_unique<jobd::client::Connection>();
    jobd::client::Endpoint endpoint;
    endpoint.path = m_socket;
    EXPECT_EQ(reader->Open(endpoint), 0u);
    EXPECT_EQ(reader->Login(jobd::ClientKind::kTool, ""), 0u);
    return reader;
  }
};

class DeviceDriverTest : public DriverFixture, public ::testing::WithParamInterface<ServerChoiceCase> {};

// Asks for a single item and returns its bytes. When no result comes back it returns an empty
// vector, so the caller's comparison fails instead of indexing into nothing.
std::vector<std::uint8_t> Read(jobd::client::Connection& reader, jobd::ObjectId device, std::uint32_t item,
                               jobd::ItemType type, std::uint16_t size) {
  const jobd::client::ItemRequest request{item, 0, static_cast<std::uint8_t>(type), size};
  std::vector<jobd::client::ItemResult> results;
  EXPECT_EQ(reader.ReadItems(device, std::span(&request, 1), &results), 0u) << "item " << item;
  return results.empty() ? std::vector<std::uint8_t>{} : results[0].bytes;
}

TEST_P(DeviceDriverTest, AttachesTheConfiguredDeviceAndDetachesIt) {
  ASSERT_NE(StartDaemon(), 0);
  for (const Profile& entry : GetParam().profile) {
    Put(entry);
  }
  Put({"Kestravon Device", "Model", "12"});
  Put({"Kestravon Device", "Name", "Front Desk"});
  Put({"Kestravon Device", "Port", "2"});
  Put({"Kestravon Device", "Port Mode", "3"});

  ASSERT_EQ(MFDInitialize(), 0u);
  auto reader = Reader();
  jobd::ObjectId device = 0;
  ASSERT_EQ(reader->GetDeviceId(&device), 0u);
  // The model is a 32-bit number with its low byte first, so 12 reads as 12, 0, 0, 0.
  EXPECT_EQ(Read(*reader, device, 1045, jobd::ItemType::kInt32, 4), (std::vector<std::uint8_t>{12, 0, 0, 0}));
  // The size of 22 is room, not length: the ten characters of the name must come back without
  // padding.
  const std::vector<std::uint8_t> name = Read(*reader, device, 1014, jobd::ItemType::kText, 22);
  EXPECT_EQ(std::string(name.begin(), name.end()), "Front Desk");
  // Seen as four 32-bit numbers, low byte first, this is 1, 2, 0, 3: the second is the configured
  // port and the fourth the port mode.
  EXPECT_EQ(Read(*reader, device, 6504, jobd::ItemType::kBytes, 16),
            (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}));

  MFDShutDown();
  // The reader's session stays open across the shutdown, so the answer concerns the device itself
  // and not a lost connection.
  EXPECT_EQ(reader->CheckDevice(device), static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent));
}

// The entries with a nonexistent socket are decoys: a driver that picked one could not attach. In
// the first case Server Installed must win over the listed server; in the second the named default
// must win over the first entry; in the third the only listed entry is used.
INSTANTIATE_TEST_SUITE_P(
    ServerChoices, DeviceDriverTest,
    ::testing::Values(
        ServerChoiceCase{"ServerOnThisMachine",
                         {{"Kestravon Network Services", "Server Installed", "1"},
                          {"Kestravon Connections", "Server1", "elsewhere,Kestravon,unix:/nonexistent/jobd.sock"}}},
        // The default server's host is found in the list with letter case ignored.
        ServerChoiceCase{"DefaultServer",
                         {{"VrnUtil", "DefaultDDSServer", "hostb"},
                          {"Kestravon Connections", "Server1", "hosta,Kestravon,unix:/nonexistent/jobd.sock"},
                          {"Kestravon Connections", "Server2", "HostB,Kestravon,unix:@"}}},
        ServerChoiceCase{"FirstKnownServer", {{"Kestravon Connections", "Server1", "hosta,Kestravon,unix:@"}}}),
    [](const ::testing::TestParamInfo<ServerChoiceCase>& test) { return std::string(test.param.name); });

// A device of the configured name that the job server has already: on a
// client machine it is the server machine's, used as it is and left attached
// at the end; on the server machine it is this machine's own and ends with it.
struct AttachedBeforeCase {
  const char* name;
  const char* serverInstalled;
  // The low byte of the model read back: 11 is what the test attached, 12 what the profile
  // configures.
  std::uint8_t modelAfterStart;
  bool attachedAfterEnd;
};

class AttachedBeforeTest : public DriverFixture, public ::testing::WithParamInterface<AttachedBeforeCase> {};

TEST_P(AttachedBeforeTest, ClientMachinesLeaveTheServerMachinesDevice) {
  ASSERT_NE(StartDaemon(), 0);
  Put({"Kestravon Network Services", "Server Installed", GetParam().serverInstalled});
  Put({"Kestravon Connections", "Server1", "officehost,Kestravon,unix:@"});
  Put({"Kestravon Device", "Model", "12"});
  auto reader = Reader();
  jobd::ObjectId before = 0;
  // Model 11 differs from the profile's 12, so the later read shows whether the driver kept the
  // device's settings or put its own in place.
  ASSERT_EQ(reader->AttachDevice(11, {}, "Kestravon", &before), 0u);

  ASSERT_EQ(MFDInitialize(), 0u);
  jobd::ObjectId device = 0;
  ASSERT_EQ(reader->GetDeviceId(&device), 0u);
  // The id must be unchanged in both cases: even when the server machine's model becomes 12, it is
  // the same device and not a second one.
  EXPECT_EQ(device, before);
  EXPECT_EQ(Read(*reader, device, 1045, jobd::ItemType::kInt32, 4),
            (std::vector<std::uint8_t>{GetParam().modelAfterStart, 0, 0, 0}));
  MFDShutDown();
  EXPECT_EQ(reader->CheckDevice(device) == 0u, GetParam().attachedAfterEnd);
}

INSTANTIATE_TEST_SUITE_P(Machines, AttachedBeforeTest,
                         ::testing::Values(AttachedBeforeCase{"ClientMachine", "0", 11, true},
                                           AttachedBeforeCase{"ServerMachine", "1", 12, false}),
                         [](const ::testing::TestParamInfo<AttachedBeforeCase>& test) {
                           return std::string(test.param.name);
                         });

// The device is held by the session that attached it: a job server that
// ends takes the attachment along, and the layer attaches the device again
// once a job server serves anew.
TEST_F(DriverFixture, AJobServerStartedAnewGetsTheDeviceAttachedAgain) {
  const pid_t first = StartDaemon();
  ASSERT_NE(first, 0);
  Put({"Kestravon Network Services", "Server Installed", "1"});
  ASSERT_EQ(MFDInitialize(), 0u);
  EXPECT_EQ(MFDWatch(), 0u);
  StopDaemon(first);
  ASSERT_NE(StartDaemon(), 0);
  auto reader = Reader();
  jobd::ObjectId device = 0;
  EXPECT_EQ(reader->GetDeviceId(&device), static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent));
  EXPECT_TRUE(WaitFor([&] { return MFDWatch() == 0u && reader->GetDeviceId(&device) == 0u; }));
  MFDShutDown();
  EXPECT_EQ(reader->CheckDevice(device), static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent));
}

// On a client machine the device is attached to another machine's job
// server over TCP, through TLS, with the server's key recorded at first use.
using RemoteServerTest = PeripheralFixture;

TEST_F(RemoteServerTest, AttachesTheDeviceToAnotherMachinesServerOverTls) {
  // Stores the secret for the current user in the database through a separate run, which ends
  // before the daemon is started on that database.
  const std::string store = std::string("echo 'device secret' | ") + KV_JOBD_BINARY + " --db " + m_database +
                            " --set-secret \"$(id -un)\" 2>/dev/null";
  ASSERT_EQ(std::system(store.c_str()), 0);
  const std::string port = std::to_string(ClosedPort());
  // The daemon serves the fixture's socket and this TCP port together. The driver comes in by TCP
  // and the reader by the socket, so the reader can see what the driver attached.
  ASSERT_NE(StartDaemon("", "", false, {"--listen", "127.0.0.1:" + port}), 0);
  ::setenv("KESTRAVON_JOBD_SECRET", "device secret", 1);
  ASSERT_EQ(WrtProfileString("VrnUtil", "DefaultDDSServer", "officehost"), 0u);
  const std::string entry = "officehost,Kestravon,tcp:localhost:" + port;
  ASSERT_EQ(WrtProfileString("Kestravon Connections", "Server1", entry.c_str()), 0u);

  EXPECT_EQ(MFDInitialize(), 0u);
  auto reader = std::make_unique<jobd::client::Connection>();
  jobd::client::Endpoint local;
  local.path = m_socket;
  ASSERT_EQ(reader->Open(local), 0u);
  ASSERT_EQ(reader->Login(jobd::ClientKind::kTool, ""), 0u);
  jobd::ObjectId device = 0;
  EXPECT_EQ(reader->GetDeviceId(&device), 0u);
  // The file lies beside the profile. Its first line must start with the host as the profile entry
  // spells it, then the port and the key's fingerprint.
  std::ifstream known(m_folder + "/known_servers");
  std::string line;
  EXPECT_TRUE(std::getline(known, line) && line.starts_with("localhost:" + port + " SHA256:")) << line;
  MFDShutDown();
  EXPECT_EQ(reader->CheckDevice(device), static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent));
  ::unsetenv("KESTRAVON_JOBD_SECRET");
}

// The pids of this process's children running `program`.
std::vector<pid_t> ChildrenRunning(const std::string& program) {
  // A stat file begins with the pid, the name in parentheses, the state and the parent's pid.
  // Entries without such a file fail the reads and are skipped. The kernel cuts names to 15
  // characters, so a longer program name would not match; "kestravon-ippd" has 14. A child that
  // has ended but was not waited for is still listed, so an empty result means it was reaped too.
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    pid_t parent = 0;
    if (stat >> pid >> name >> state >> parent && parent == ::getpid() && name == "(" + program + ")") {
      children.push_back(std::stoi(pid));
    }
  }
  return children;
}

class PrinterBridgeTest : public PeripheralFixture {
 protected:
  // The base SetUp must come first, as it sets the paths and the profile that the daemon and the
  // write need.
  void SetUp() override {
    PeripheralFixture::SetUp();
    ASSERT_NE(StartDaemon(), 0);
    ASSERT_EQ(WrtProfileString("Kestravon Network Services", "Server Installed", "1"), 0u);
  }
  void TearDown() override {
    ::unsetenv("KESTRAVON_IPPD");
    PeripheralFixture::TearDown();
  }
};

// With a Device URI the bridge plays the device in place of the simulated
// one: a printer that does not answer leaves the device unattached, and the
// end stops the bridge.
TEST_F(PrinterBridgeTest, StartsTheBridgeInPlaceOfTheDeviceAndStopsIt) {
  ::setenv("KESTRAVON_IPPD", KV_IPPD_BINARY, 1);
  // Nothing listens on the port, so the printer does not answer.
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(ClosedPort()) + "/ipp/print";
  ASSERT_EQ(WrtProfileString("Kestravon Device", "Device URI", uri.c_str()), 0u);

  ASSERT_EQ(MFDInitialize(), 0u);
  // The start succeeds without the printer: what counts is that one bridge process is running.
  EXPECT_EQ(ChildrenRunning("kestravon-ippd").size(), 1u);
  jobd::client::Connection reader;
  jobd::client::Endpoint endpoint;
  endpoint.path = m_socket;
  ASSERT_EQ(reader.Open(endpoint), 0u);
  ASSERT_EQ(reader.Login(jobd::ClientKind::kTool, ""), 0u);
  jobd::ObjectId device = 0;
  // An absent device also shows that no simulated one was attached in the bridge's stead.
  EXPECT_EQ(reader.GetDeviceId(&device), static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent));

  MFDShutDown();
  EXPECT_TRUE(ChildrenRunning("kestravon-ippd").empty());
}

// A bridge killed under the layer is reaped (no zombie stays) and started
// again; the end stops the watch before the bridge.
TEST_F(PrinterBridgeTest, ABridgeKilledIsReapedAndStartedAgain) {
  ::setenv("KESTRAVON_IPPD", KV_IPPD_BINARY, 1);
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(ClosedPort()) + "/ipp/print";
  ASSERT_EQ(WrtProfileString("Kestravon Device", "Device URI", uri.c_str()), 0u);
  ASSERT_EQ(MFDInitialize(), 0u);
  for (int round = 0; round < 2; ++round) {
    const std::vector<pid_t> before = ChildrenRunning("kestravon-ippd");
    ASSERT_EQ(before.size(), 1u);
    ::kill(before[0], SIGKILL);
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<pid_t> now = ChildrenRunning("kestravon-ippd");
      return now.size() == 1u && now[0] != before[0];
    }));
  }
  MFDShutDown();
  EXPECT_TRUE(ChildrenRunning("kestravon-ippd").empty());
}

// /bin/false exits at once, which must surface as status 3 from the start and not as a success
// with no bridge behind it. The shutdown is called after the failed start as well.
TEST_F(PrinterBridgeTest, FailsWhenTheBridgeEndsAtOnce) {
  ::setenv("KESTRAVON_IPPD", "/bin/false", 1);
  ASSERT_EQ(WrtProfileString("Kestravon Device", "Device URI", "ipp://127.0.0.1:9/ipp/print"), 0u);
  EXPECT_EQ(MFDInitialize(), 3u);
  MFDShutDown();
}

// No daemon is started here, so the configured socket does not even exist.
TEST_F(PeripheralFixture, DeviceDriverFailsWhenNoServerAnswers) {
  ASSERT_EQ(WrtProfileString("Kestravon Network Services", "Server Installed", "1"), 0u);
  EXPECT_NE(MFDInitialize(), 0u);
  MFDShutDown();
}

}  // namespace
}  // namespace kv_test
