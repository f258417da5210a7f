// Where the daemon listens for other machines: ADDRESS:PORT as the command
// line and the profile give it, and a listener on every interface that
// answers on both families.
#include <gtest/gtest.h>

#include "daemon/listeners.h"
#include "daemon_fixture.h"

namespace jobd::test {
namespace {

// Rows with valid false give only the first two fields. The rest are then null or 0 and must not
// be compared.
struct AddressCase {
  const char* text;
  bool valid;
  const char* host;
  std::uint16_t port;
  const char* formatted;
};

// An IPv6 address needs brackets, since in fd00::5:7010 the port could be one more group of the
// address. Port 0 is accepted, 65536 is one past the largest port, and * becomes an empty host
// that formats back to *. Host names are refused.
const AddressCase kAddresses[] = {
    {"192.168.1.5:7010", true, "192.168.1.5", 7010, "192.168.1.5:7010"},
    {"[fd00::5]:7010", true, "fd00::5", 7010, "[fd00::5]:7010"},
    {"[::1]:0", true, "::1", 0, "[::1]:0"},
    {"*:7010", true, "", 7010, "*:7010"},
    {"fd00::5:7010", false},
    {"office-server:7010", false},
    {"192.168.1.5", false},
    {"192.168.1.5:", false},
    {"192.168.1.5:65536", false},
    {"[fd00::5:7010", false},
    {":7010", false},
};

class TcpAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(TcpAddressTest, ParsesAndFormats) {
  const AddressCase& c = GetParam();
  const std::optional<TcpAddress> parsed = ParseTcpAddress(c.text);
  ASSERT_EQ(parsed.has_value(), c.valid);
  // Skips the refused rows, whose expected host and text are null pointers.
  if (parsed) {
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(FormatTcpAddress(*parsed), c.formatted);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TcpAddressTest, ::testing::ValuesIn(kAddresses),
                         [](const auto& test) { return CaseName(test.param.text); });

TEST(TcpAddressListTest, TheProfilesListTakesCommasAndBlanks) {
  std::string bad;
  // Mixes the separators: a comma with a blank, a tab alone, and blanks at both ends, none of
  // which may yield an empty entry.
  const auto listed = ParseTcpAddresses(" 10.0.0.5:7010, [fd00::5]:7010\t*:7443 ", bad);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ(FormatTcpAddress(listed->at(2)), "*:7443");
  // An empty list is a valid answer with no addresses, unlike a failed parse, which returns no
  // value.
  EXPECT_TRUE(ParseTcpAddresses("", bad)->empty());
  // One bad entry fails the whole list, and bad then names that entry alone.
  EXPECT_FALSE(ParseTcpAddresses("10.0.0.5:7010, office:7010", bad).has_value());
  EXPECT_EQ(bad, "office:7010");
}

class EveryInterfaceTest : public DaemonFixture {
 protected:
  // The empty host is what * parses to. Port 0 lets the system pick a free port, so the test
  // cannot clash with a port in use.
  void Configure(DaemonConfig& config) override { config.listen = {TcpAddress{"", 0}}; }
};

TEST_F(EveryInterfaceTest, ServesTlsOnTheChosenPort) {
  // The daemon must report the port it really got, not the configured 0.
  ASSERT_NE(m_daemon->TcpPort(), 0);
  auto client = ConnectTcp();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Hello().status, Status::kOk);
}

}  // namespace
}  // namespace jobd::test
