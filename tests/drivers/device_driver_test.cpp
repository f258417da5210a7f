// The device-driver layer: MFDInitialize attaches the device the profile
// configures to the job server this machine uses, and MFDShutDown detaches it.
#include <gtest/gtest.h>

#include "client/client.h"
#include "peripheral_fixture.h"
#include "services/corsyn.h"
#include "services/drivers.h"

namespace kv_test {
namespace {

struct Profile {
  const char* section;
  const char* key;
  const char* value;  // "@" stands for the fixture's socket
};

struct ServerChoiceCase {
  const char* name;
  std::vector<Profile> profile;
};

class DeviceDriverTest : public PeripheralFixture, public ::testing::WithParamInterface<ServerChoiceCase> {
 protected:
  void Put(const Profile& entry) {
    std::string value = entry.value;
    if (const auto at = value.find('@'); at != std::string::npos) {
      value.replace(at, 1, m_socket);
    }
    ASSERT_EQ(WrtProfileString(entry.section, entry.key, value.c_str()), 0u);
  }

  // A tool's session on the fixture's daemon.
  std::unique_ptr<jobd::client::Connection> Reader() {
    auto reader = std::make_unique<jobd::client::Connection>();
    jobd::client::Endpoint endpoint;
    endpoint.path = m_socket;
    EXPECT_EQ(reader->Open(endpoint), 0u);
    EXPECT_EQ(reader->Login(jobd::ClientKind::kTool, ""), 0u);
    return reader;
  }
};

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
  EXPECT_EQ(Read(*reader, device, 1045, jobd::ItemType::kInt32, 4), (std::vector<std::uint8_t>{12, 0, 0, 0}));
  const std::vector<std::uint8_t> name = Read(*reader, device, 1014, jobd::ItemType::kText, 22);
  EXPECT_EQ(std::string(name.begin(), name.end()), "Front Desk");
  EXPECT_EQ(Read(*reader, device, 6504, jobd::ItemType::kBytes, 16),
            (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}));

  MFDShutDown();
  EXPECT_EQ(reader->CheckDevice(device), static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent));
}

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

TEST_F(PeripheralFixture, DeviceDriverFailsWhenNoServerAnswers) {
  ASSERT_EQ(WrtProfileString("Kestravon Network Services", "Server Installed", "1"), 0u);
  EXPECT_NE(MFDInitialize(), 0u);
  MFDShutDown();
}

}  // namespace
}  // namespace kv_test
