// Moving the status server to another job server: the menu item's enabling,
// the selection dialog's answers, the new login with its registrations and
// device, and the fall-backs when the chosen server refuses the login.
#include <gtest/gtest.h>

#include <string>

#include "chain_fixture.h"
#include "services/vrn.h"
#include "vrn/testing.h"

namespace {

using chain_test::ChainTest;
using chain_test::kStartFailed;

// Runs the monitor window's OnConnectToDevice against two job servers that SetUp starts for each
// test. A test chooses the machine kind, lists both servers in the profile, starts the window,
// installs a responder that answers the selection dialog, calls the handler directly and then
// reads the window's members. Logins are refused only after the window has logged in to its first
// server, so a failure belongs to the move and not to the start.
constexpr const char* kOtherHost = "otherhost";

class ConnectTest : public ChainTest {
 public:
  void SetUp() override {
    ChainTest::SetUp();
    m_otherSocket = m_folder + "/other-run/jobd.sock";
    ASSERT_NE(StartDaemon(), 0);
    // The second server needs its own socket and database so that its devices and registrations
    // stay apart from those of the first.
    ASSERT_NE(StartDaemon(m_otherSocket, m_folder + "/other-data/jobd.db", true), 0);
  }
  void TearDown() override {
    // The responder is set through a free function, not on the window, so it is cleared here or
    // one test's answer could reach the next.
    vrntest::SetServerDialogResponder(nullptr);
    ChainTest::TearDown();
  }

  // The list the client library offers: this test's two servers.
  void TwoServers() {
    // The order counts: answer 0 means printhost and answer 1 means otherhost. The first two
    // fields are what a login leaves in m_szServerName and m_szDdsName.
    Profile("Kestravon Connections", "Server1", "printhost,Kestravon,unix:" + m_socket);
    Profile("Kestravon Connections", "Server2", std::string(kOtherHost) + ",Kestravon,unix:" + m_otherSocket);
  }
  static void Choose(int answer) {
    vrntest::SetServerDialogResponder([answer](const vrntest::ServerDialogView&) { return std::optional<int>(answer); });
  }
  // A tool session on the other server.
  jobd::client::Connection OtherTool() {
    jobd::client::Connection connection;
    jobd::client::Endpoint endpoint;
    endpoint.path = m_otherSocket;
    // EXPECT and not ASSERT, because an ASSERT macro returns without a value and this function
    // must return the connection.
    EXPECT_EQ(connection.Open(endpoint), 0u);
    EXPECT_EQ(connection.Login(jobd::ClientKind::kTool, "Kestravon"), 0u);
    return connection;
  }
  void RefuseLoginsOnTheOtherServer() {
    jobd::client::FaultRule refuse;
    refuse.command = static_cast<std::uint16_t>(jobd::Command::kLogin);
    refuse.value = 13;
    // A count this high keeps the refusal in force however often the window tries again.
    refuse.count = 1000;
    // The tool session logs in before the rule exists, so calling OtherTool() after this would
    // itself meet the refusal.
    ASSERT_EQ(OtherTool().Fault(refuse), 0u);
  }
  static BOOL ItemEnabled(CMonitorWnd* window) {
    CCmdUI item(ID_CONNECT_DEVICE);
    window->OnUpdateConnectToDevice(&item);
    return item.m_bEnabled;
  }

  std::string m_otherSocket;
};

TEST_F(ConnectTest, MenuItemIsEnabledOnlyWithMoreThanOneServer) {
  ClientMachine("printhost");
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  EXPECT_FALSE(ItemEnabled(window));
  // The list grows while the window is running, so the update handler has to look at the servers
  // anew each time.
  TwoServers();
  EXPECT_TRUE(ItemEnabled(window));
}

// The registrations and the device are the new server's.
TEST_F(ConnectTest, ClientMachineMovesToTheChosenServer) {
  ClientMachine("printhost");
  TwoServers();
  const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  jobd::ObjectId otherDevice = 0;
  jobd::client::Connection otherTool = OtherTool();
  // Attached before the move, so that the id found by the window afterwards can be compared with
  // one known to come from the other server.
  ASSERT_EQ(otherTool.AttachDevice(12, port, "R250 upstairs", &otherDevice), 0u);
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  const VRNID oldRegistration = window->m_hServerEvent;

  Choose(1);
  window->OnConnectToDevice();
  ASSERT_TRUE(window->m_bLoggedIn);
  EXPECT_STREQ(window->m_szServerName, kOtherHost);
  EXPECT_STREQ(window->m_szDdsName, "Kestravon");
  EXPECT_NE(window->m_hServerEvent, 0u);
  // A handle that is merely non-zero could be the old one left in place; only a different value
  // shows a new registration.
  EXPECT_NE(window->m_hServerEvent, oldRegistration);
  EXPECT_TRUE(window->m_bAttached);
  EXPECT_EQ(window->m_nDeviceId, otherDevice);
  EXPECT_EQ(window->m_nDeviceModel, 12);
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
}

// Cancelled, or the server in use picked (in any letter case): nothing moves.
TEST_F(ConnectTest, CancelOrTheCurrentServerChangesNothing) {
  ClientMachine("PrintHost");
  TwoServers();
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  const VRNID registration = window->m_hServerEvent;
  // Answer 0 is the entry "printhost" while the window logged in as "PrintHost", so the comparison
  // must ignore case. An unchanged registration shows that no new login took place.
  for (const int answer : {vrntest::kCancelDialog, 0}) {
    Choose(answer);
    window->OnConnectToDevice();
    EXPECT_TRUE(window->m_bLoggedIn);
    EXPECT_STREQ(window->m_szServerName, "PrintHost");
    EXPECT_EQ(window->m_hServerEvent, registration);
  }
}

TEST_F(ConnectTest, ClientMachineWithoutAnyLoginReportsTheStartFailure) {
  ClientMachine("printhost");
  TwoServers();
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  RefuseLoginsOnTheOtherServer();

  Choose(1);
  window->OnConnectToDevice();
  // The first server is still running, yet a client machine does not go back to it: the window
  // ends logged out and about to quit.
  EXPECT_FALSE(window->m_bLoggedIn);
  EXPECT_TRUE(window->m_bQuitPending);
  const auto boxes = fwtest::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kStartFailed);
}

// On the server machine a refused login falls back to this machine's server
// without a word.
TEST_F(ConnectTest, ServerMachineFallsBackToItsOwnServer) {
  ServerMachine();
  TwoServers();
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  const std::string ownName = window->m_szServerName;
  RefuseLoginsOnTheOtherServer();

  vrntest::SetServerDialogResponder([](const vrntest::ServerDialogView& view) {
    // The position of the other server is not assumed here, so the entry is found by its text;
    // rfind with position 0 matches only at the start.
    for (std::size_t i = 0; i < view.servers.size(); ++i) {
      if (view.servers[i].rfind(kOtherHost, 0) == 0) return std::optional<int>(static_cast<int>(i));
    }
    return std::optional<int>(vrntest::kCancelDialog);
  });
  window->OnConnectToDevice();
  EXPECT_TRUE(window->m_bLoggedIn);
  EXPECT_FALSE(window->m_bQuitPending);
  EXPECT_EQ(std::string(window->m_szServerName), ownName);
  EXPECT_STREQ(window->m_szDdsName, "Kestravon");
  EXPECT_NE(window->m_hServerEvent, 0u);
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
}

}  // namespace
