// The connection list: entries parsed and formatted, the list read in
// profile order, case-insensitive lookups, and this machine's server found
// exactly where the daemon listens.
#include "lanvo/connections.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "client/client.h"
#include "corsyn/testing.h"
#include "daemon/paths.h"
#include "lanvo_profile.h"

namespace lanvo_test {
namespace {

using lanvo::Endpoint;

// Checks the connection list at two levels: single entry texts and whole lists read from a
// profile. EntryTest sends each table row through ParseConnection and, if it is valid, back
// through FormatConnection. ConnectionListTest writes entries into the temporary profile of its
// base class, then calls the reading functions. Several tests write again between two calls and
// expect the later call to show the new value.
struct EntryCase {
  const char* text;
  bool valid;
  const char* host;
  const char* dds;
  Endpoint::Kind kind;
  const char* where;  // path, or host of a TCP endpoint
  int port;
  const char* formatted;  // FormatConnection of the parsed entry
};

class EntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, ParsesAndFormats) {
  const EntryCase& c = GetParam();
  const std::optional<lanvo::Connection> parsed = lanvo::ParseConnection(c.text);
  ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
  // Rejected rows give only a text and false, so their other members are null or zero. They must
  // leave here: comparing a std::string with a null pointer is undefined.
  if (!c.valid) {
    return;
  }
  EXPECT_EQ(parsed->hostName, c.host);
  EXPECT_EQ(parsed->ddsName, c.dds);
  EXPECT_EQ(parsed->endpoint.kind, c.kind);
  EXPECT_EQ(c.kind == Endpoint::Kind::Unix ? parsed->endpoint.path : parsed->endpoint.host, c.where);
  EXPECT_EQ(parsed->endpoint.port, c.port);
  // Formatting gives the tidy spelling, not the input: the blanks around the fields of the beta
  // row are gone while the one inside "Lab 2" stays, and fd00::5 gets back the brackets that
  // parsing took off.
  EXPECT_EQ(lanvo::FormatConnection(*parsed), c.formatted);
}

// The rejected rows at the end each break one rule. For ports, 0 and 65536 are out of range and
// 70x has a letter after its digits.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryTest,
    ::testing::Values(
        EntryCase{"alpha,Kestravon,unix:/run/k/jobd.sock", true, "alpha", "Kestravon", Endpoint::Kind::Unix,
                  "/run/k/jobd.sock", 0, "alpha,Kestravon,unix:/run/k/jobd.sock"},
        EntryCase{" beta , Lab 2 , tcp:127.0.0.1:7001 ", true, "beta", "Lab 2", Endpoint::Kind::Tcp, "127.0.0.1", 7001,
                  "beta,Lab 2,tcp:127.0.0.1:7001"},
        EntryCase{"office,Kestravon,tcp:Office-PC.example:7010", true, "office", "Kestravon", Endpoint::Kind::Tcp,
                  "Office-PC.example", 7010, "office,Kestravon,tcp:Office-PC.example:7010"},
        EntryCase{"six,K,tcp:[fd00::5]:7010", true, "six", "K", Endpoint::Kind::Tcp, "fd00::5", 7010,
                  "six,K,tcp:[fd00::5]:7010"},
        // The endpoint is everything after the second comma.
        EntryCase{"gamma,K,unix:/tmp/a,b.sock", true, "gamma", "K", Endpoint::Kind::Unix, "/tmp/a,b.sock", 0,
                  "gamma,K,unix:/tmp/a,b.sock"},
        EntryCase{"alpha,Kestravon", false}, EntryCase{",Kestravon,unix:/x", false}, EntryCase{"alpha,,unix:/x", false},
        EntryCase{"alpha,K,unix:", false}, EntryCase{"alpha,K,/run/x.sock", false},
        EntryCase{"alpha,K,tcp:127.0.0.1", false}, EntryCase{"alpha,K,tcp:127.0.0.1:0", false},
        EntryCase{"alpha,K,tcp:127.0.0.1:65536", false}, EntryCase{"alpha,K,tcp::7001", false},
        EntryCase{"alpha,K,tcp:127.0.0.1:70x", false}));

class ConnectionListTest : public ProfileTest {};

// Server2 cannot be parsed and is skipped without ending the list; the missing Server6 does end
// it, so Server7 is not reached. Server4 equals Server1 in host and DDS name once letter case is
// ignored. That leaves one, three and five.
TEST_F(ConnectionListTest, ReadsTheListInOrderUpToTheFirstGap) {
  PutServer(1, "one,Kestravon,unix:/tmp/one.sock");
  PutServer(2, "not an entry");
  PutServer(3, "three,Lab,tcp:127.0.0.1:7003");
  PutServer(4, "ONE,kestravon,unix:/tmp/again.sock");  // the same server again: the first counts
  PutServer(5, "five,Kestravon,unix:/tmp/five.sock");
  PutServer(7, "seven,Kestravon,unix:/tmp/seven.sock");  // after the gap at 6

  std::vector<std::string> hosts;
  for (const lanvo::Connection& connection : lanvo::ReadConnections()) {
    hosts.push_back(connection.hostName);
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{"one", "three", "five"}));
  EXPECT_EQ(lanvo::ReadConnections().front().endpoint.path, "/tmp/one.sock");
}

// A long list costs one read of the profile, not one or two per entry.
TEST_F(ConnectionListTest, ReadsTheProfileOnceForTheWholeList) {
  constexpr int kEntries = 500;
  std::ofstream file(m_folder + "/kestravon.ini");
  file << "[Kestravon Network Services]\nServer Installed = 1\n[Kestravon Connections]\n";
  for (int number = 1; number <= kEntries; ++number) {
    file << "Server" << number << " = host" << number << ",Kestravon,unix:/tmp/" << number << ".sock\n";
  }
  // Closing writes out what the stream still buffers; ReadConnections reads the file separately
  // and could otherwise miss entries.
  file.close();

  // Earlier reads may have raised the counter already, so only its difference across the call
  // counts.
  const std::uint64_t before = corsyn::ProfileFileReads();
  const std::vector<lanvo::Connection> list = lanvo::ReadConnections();
  EXPECT_EQ(corsyn::ProfileFileReads() - before, 1u);
  // The 500 entries and this machine's own server, which Server Installed = 1 adds, make 501.
  ASSERT_EQ(list.size(), kEntries + 1u);
  EXPECT_EQ(list.back().hostName, "host500");
}

TEST_F(ConnectionListTest, PutsThisMachinesServerFirstWhenItRunsHere) {
  Put("Kestravon Network Services", "Host Name", "serverhost");
  Put("Kestravon Job Server", "Socket", m_folder + "/jobd.sock");
  PutServer(1, "other,Kestravon,unix:/tmp/other.sock");
  // A host name and a socket alone do not put this machine into the list; it joins once Server
  // Installed is 1.
  ASSERT_EQ(lanvo::ReadConnections().size(), 1u);

  Put("Kestravon Network Services", "Server Installed", "1");
  const std::vector<lanvo::Connection> list = lanvo::ReadConnections();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].hostName, "serverhost");
  EXPECT_EQ(list[0].ddsName, "Kestravon");
  EXPECT_EQ(list[0].endpoint.path, m_folder + "/jobd.sock");
  EXPECT_EQ(list[1].hostName, "other");
}

TEST_F(ConnectionListTest, FindsHostAndDdsNameWithLetterCaseIgnored) {
  PutServer(1, "Alpha,Kestravon,unix:/tmp/a1.sock");
  PutServer(2, "alpha,Lab,unix:/tmp/a2.sock");
  PutServer(3, "beta,Kestravon,unix:/tmp/b.sock");

  // An empty DDS name matches whichever server of that host comes first in the list: a1 before a2.
  EXPECT_EQ(lanvo::FindConnection("ALPHA", "")->endpoint.path, "/tmp/a1.sock");
  EXPECT_EQ(lanvo::FindConnection("alpha", "LAB")->endpoint.path, "/tmp/a2.sock");
  EXPECT_EQ(lanvo::FindConnection("Beta", "kestravon")->ddsName, "Kestravon");
  EXPECT_FALSE(lanvo::FindConnection("beta", "Lab").has_value());
  EXPECT_FALSE(lanvo::FindConnection("gamma", "").has_value());
}

TEST_F(ConnectionListTest, LocalServerListensWhereTheDaemonDoesUnlessTheProfileSaysOtherwise) {
  const lanvo::Connection local = lanvo::LocalServer();
  EXPECT_EQ(local.ddsName, "Kestravon");
  EXPECT_EQ(local.endpoint.kind, Endpoint::Kind::Unix);
  // The expected path comes from the daemon's function in the same environment, so the check does
  // not depend on which XDG folders are set.
  EXPECT_EQ(local.endpoint.path, jobd::DefaultSocketPath("Kestravon"));
  // The client library's own copy of the rule agrees.
  EXPECT_EQ(local.endpoint.path, jobd::client::DefaultSocketPath("Kestravon"));

  Put("Kestravon Job Server", "Socket", "/tmp/elsewhere/jobd.sock");
  EXPECT_EQ(lanvo::LocalServer().endpoint.path, "/tmp/elsewhere/jobd.sock");
}

// Without a runtime folder the socket goes into the user's own cache folder:
// a folder in /tmp could be made first by another user.
TEST_F(ConnectionListTest, WithoutARuntimeFolderTheSocketLiesInTheUsersHome) {
  // Keeps the value as a copy, because setenv and unsetenv may invalidate what getenv returned. An
  // empty optional means unset, which differs from set but empty.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(lanvo::LocalServer().endpoint.path, "/home/someone/.cache/kestravon/jobd-Kestravon.sock");
  ::setenv("XDG_CACHE_HOME", "/home/someone/cache", 1);
  EXPECT_EQ(lanvo::LocalServer().endpoint.path, "/home/someone/cache/kestravon/jobd-Kestravon.sock");
  // The environment is shared by the whole process. The checks above are EXPECT, so a failed one
  // still reaches this loop and the variables are put back.
  for (const Saved& variable : saved) {
    if (variable.value) {
      ::setenv(variable.name, variable.value->c_str(), 1);
    } else {
      ::unsetenv(variable.name);
    }
  }
}

TEST_F(ConnectionListTest, LocalHostNameIsTheSystemsUpToTheFirstDotUnlessConfigured) {
  const std::string name = lanvo::LocalHostName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('.'), std::string::npos);
  Put("Kestravon Network Services", "Host Name", "configured-host");
  EXPECT_EQ(lanvo::LocalHostName(), "configured-host");
}

}  // namespace
}  // namespace lanvo_test
