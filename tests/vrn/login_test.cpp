// Logins both ways (a named server, the utility library's choice), the
// server's name and mode, and the database check of the server machine.
#include <cstring>

#include "vrn/statuses.h"
#include "vrn_fixture.h"

namespace vrn_test {
namespace {

using LoginTest = VrnFixture;

// The status is what VrnLoginDDS must return for this pair of names. A user id is expected just
// when it is 0.
struct NamedLogin {
  const char* description;
  const char* host;
  const char* dds;
  KSTATUS status;
};

class NamedLoginTest : public VrnFixture, public ::testing::WithParamInterface<NamedLogin> {};

TEST_P(NamedLoginTest, FindsTheEndpointOfHostAndDdsName) {
  const NamedLogin& login = GetParam();
  // A name the list maps to the running daemon under a DDS name it does not have.
  WriteProfile({{"Kestravon Network Services", {{"Host Name", kHost}}},
                {"Kestravon Job Server", {{"Socket", m_absentSocket}}}},
               {std::string(kHost) + "," + kDds + ",unix:" + m_socket, "aliashost,Elsewhere,unix:" + m_socket});
  ASSERT_EQ(VrnInitialize(), 0u);
  VRNID user = 0;
  EXPECT_EQ(VrnLoginDDS(login.host, login.dds, &user, 0, 1), login.status);
  // The user id is set on success and stays 0 on failure, so a caller can tell the two apart by
  // it.
  EXPECT_EQ(user != 0, login.status == 0);
  // A failed login leaves the library open, and it still has to be shut down.
  EXPECT_EQ(VrnShutdown(), 0u);
}

// An unknown name fails in the lookup. The pair "aliashost" and "Elsewhere" is in the list and
// reaches the running daemon, but fails with 12 because the daemon's own DDS name is another.
const NamedLogin kNamedLogins[] = {
    {"host and DDS name", kHost, kDds, 0},
    {"letter case ignored", "TESTHOST", "kestravon", 0},
    {"empty DDS name takes the host's first entry", kHost, "", 0},
    {"unknown host", "nohost", kDds, vrn::kStatusUnknownServer},
    {"unknown DDS name", kHost, "Other", vrn::kStatusUnknownServer},
    {"the server has another DDS name", "aliashost", "Elsewhere", 12},
};
INSTANTIATE_TEST_SUITE_P(Cases, NamedLoginTest, ::testing::ValuesIn(kNamedLogins),
                         [](const auto& testCase) { return CaseName(testCase.param.description); });

TEST_F(LoginTest, NamedLoginNeedsTheLibraryOpenAndClosesWithIt) {
  VRNID user = 0;
  // Tried before the library is opened. LoginAsStatusServer below opens it and logs in, which
  // makes the next attempt a second login.
  EXPECT_EQ(VrnLoginDDS(kHost, kDds, &user, 0, 1), vrn::kStatusNotOpen);
  LoginAsStatusServer();
  VRNID again = 0;
  EXPECT_EQ(VrnLoginDDS(kHost, kDds, &again, 0, 1), 9u) << "a second login while logged in";

  char name[48];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(VrnGetServerName(name), 0u);
  EXPECT_STREQ(name, kHost);
  std::uint16_t mode = 7;
  ASSERT_EQ(VrnGetServerMode(&mode), 0u);
  EXPECT_EQ(mode, 0) << "a daemon without TCP serves this machine only";

  // Logging out ends the session but leaves the library open: the mode can no longer be read, yet
  // the first shutdown still succeeds. Repeating either call is an error.
  EXPECT_EQ(VrnLogoutDDS(1), 0u);
  EXPECT_NE(VrnGetServerMode(&mode), 0u);
  EXPECT_NE(VrnLogoutDDS(1), 0u);
  EXPECT_EQ(VrnShutdown(), 0u);
  EXPECT_NE(VrnShutdown(), 0u);
}

TEST_F(LoginTest, VuLoginOpensTheLibraryAndVuLogoutClosesIt) {
  VRNID user = 0;
  VRNID login = 0;
  ASSERT_EQ(VuLogin(&user, &login, 4), 0u);
  EXPECT_NE(user, 0u);
  EXPECT_NE(login, 0u);
  VRNID device = 0;
  // The status 34 means that the server was asked and has no device. After the logout the same
  // call gives 8 instead, as there is no session to ask through.
  EXPECT_EQ(VrnGetDeviceID(&device), 34u) << "calls work without VrnInitialize";
  // A wrong handle is refused without ending the login, so the right one still works on the next
  // line.
  EXPECT_EQ(VuLogout(login + 1), 20u) << "another handle";
  EXPECT_EQ(VuLogout(login), 0u);
  EXPECT_EQ(VrnGetDeviceID(&device), 8u);
  EXPECT_EQ(VrnShutdown(), vrn::kStatusNotOpen) << "VuLogout closed the library";
}

// Which server VuLogin takes: the configured default when the list knows
// it, else this machine's server when it answers, else the first known
// server that answers.
struct UtilityChoice {
  const char* description;
  const char* defaultServer;
  bool localAnswers;
  const char* expectedHost;
};

class UtilityChoiceTest : public VrnFixture, public ::testing::WithParamInterface<UtilityChoice> {};

TEST_P(UtilityChoiceTest, PicksTheServerByTheDocumentedRule) {
  const UtilityChoice& choice = GetParam();
  // Both live entries and, when it answers, the local socket lead to the same daemon. The host
  // name reported after the login is therefore what tells which entry was chosen.
  WriteProfile({{"Kestravon Network Services", {{"Host Name", "localbox"}}},
                {"Kestravon Job Server", {{"Socket", choice.localAnswers ? m_socket : m_absentSocket}}},
                {"VrnUtil", {{"DefaultDDSServer", choice.defaultServer}}}},
               {"deadhost,Kestravon,unix:" + m_absentSocket, "livehost,Kestravon,unix:" + m_socket,
                "otherlive,Kestravon,unix:" + m_socket});
  VRNID user = 0;
  VRNID login = 0;
  ASSERT_EQ(VuLogin(&user, &login, 4), 0u);
  char name[48] = {};
  ASSERT_EQ(VrnGetServerName(name), 0u);
  EXPECT_STREQ(name, choice.expectedHost);
  EXPECT_EQ(VuLogout(login), 0u);
}

// Letter case is ignored in the default, so "OTHERLIVE" finds the third entry although the second
// would answer too. In the last case "deadhost" is known but does not answer, nor does the local
// server, so the list is tried in order and "livehost" comes before "otherlive".
const UtilityChoice kUtilityChoices[] = {
    {"the default server", "OTHERLIVE", true, "otherlive"},
    {"this machine's server", "", true, "localbox"},
    {"an unknown default: this machine's server", "nohost", true, "localbox"},
    {"nothing local: the first known server that answers", "", false, "livehost"},
    {"the default is known but down: the next that answers", "deadhost", false, "livehost"},
};
INSTANTIATE_TEST_SUITE_P(Cases, UtilityChoiceTest, ::testing::ValuesIn(kUtilityChoices),
                         [](const auto& testCase) { return CaseName(testCase.param.description); });

TEST_F(LoginTest, NoServerAnswersFailsEveryWay) {
  KillDaemon();
  VRNID user = 0;
  VRNID login = 0;
  EXPECT_NE(VuLogin(&user, &login, 4), 0u);
  ASSERT_EQ(VrnInitialize(), 0u);
  // The names are still in the list, so the lookup succeeds and the failure comes from the
  // connection. That gives another status than an unknown server does.
  EXPECT_EQ(VrnLoginDDS(kHost, kDds, &user, 0, 1), jobd::client::kStatusNoServer);
}

// The server machine's check: an empty database (set of kind 5 on
// well-known 0 is empty) is initialised once, then holds two base objects.
TEST_F(LoginTest, EmptyDatabaseIsInitialisedByVuInitializeDB) {
  ASSERT_EQ(VrnInitialize(), 0u);
  VRNID user = 0;
  // The empty DDS name takes the host's first entry.
  ASSERT_EQ(VrnLoginDDS(kHost, "", &user, 1, 0), 0u);
  VRNID root = 0;
  ASSERT_EQ(VrnGetWellKnownId(0, &root), 0u);
  EXPECT_EQ(root, 0x1000000u);
  VRNID failedJobs = 0;
  EXPECT_NE(VrnGetWellKnownId(21, &failedJobs), 0u) << "no failed-jobs object before initialisation";

  VRNID set = 0;
  std::uint16_t count = 99;
  ASSERT_EQ(VrnEstablishSet(5, root, 1, &set, &count), 0u);
  // The count starts at 99, so the 0 was written by the call and shows the empty database.
  EXPECT_EQ(count, 0);
  EXPECT_NE(VuInitializeDB(), 0u) << "nonzero is success";
  // A second call succeeds without adding anything, which is why the set below holds 2 objects and
  // not 4.
  EXPECT_NE(VuInitializeDB(), 0u) << "again: nothing changes";
  ASSERT_EQ(VrnEstablishSet(5, root, 1, &set, &count), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(VrnReleaseSet(set), 0u);
  // A released set is gone, and releasing it again is an error.
  EXPECT_NE(VrnReleaseSet(set), 0u);
  ASSERT_EQ(VrnGetWellKnownId(21, &failedJobs), 0u);
  // The id is the root's plus the well-known number: 0x1000000 + 21 is 0x1000015.
  EXPECT_EQ(failedJobs, 0x1000015u);
  EXPECT_EQ(VrnLogoutDDS(0), 0u);
  EXPECT_EQ(VrnShutdown(), 0u);
  EXPECT_EQ(VuInitializeDB(), 0u) << "zero without a login";
}

}  // namespace
}  // namespace vrn_test
