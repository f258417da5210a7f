// The pure rules behind TCP logins: the delay table of failed logins, the
// bounded record of failures, the attempts one host or many get, the descriptor plan of the office
// limits, the source a peer's address counts under, and who may change
// whose secret, how peer text is written into the log, and how many lines a
// flood may leave there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "auth/login_throttle.h"
#include "daemon/descriptors.h"
#include "daemon/identity.h"
#include "daemon/log.h"
#include "empty_persistence.h"
#include "protocol/frame.h"
#include "protocol/handlers.h"
#include "test_client.h"

namespace jobd::test {
namespace {

using std::chrono::milliseconds;

struct DelayCase {
  std::uint32_t failures;
  milliseconds delay;
};

// From the fifth failure on, the delay is 1 s doubled for each further one: nine give 16 s, and
// ten would give 32 s but stop at 30 s. The largest count checks that the doubling does not
// overflow.
constexpr DelayCase kDelays[] = {
    {0, milliseconds(0)},     {4, milliseconds(0)},     {5, milliseconds(1000)},     {6, milliseconds(2000)},
    {7, milliseconds(4000)},  {8, milliseconds(8000)},  {9, milliseconds(16000)},    {10, milliseconds(30000)},
    {11, milliseconds(30000)}, {40, milliseconds(30000)}, {UINT32_MAX, milliseconds(30000)},
};

TEST(LoginDelay, FiveFreeThenDoublingUpToThirtySeconds) {
  for (const DelayCase& c : kDelays) {
    EXPECT_EQ(auth::LoginDelay(c.failures), c.delay) << c.failures << " failures";
  }
}

using RecordClock = auth::FailureRecord::Clock;

TEST(FailureRecord, CountsPerSourceAndForgetsAQuietSource) {
  auth::FailureRecord record(16, std::chrono::minutes(15));
  // Times are made up and handed in, so a quarter of an hour passes here without waiting.
  const auto start = RecordClock::time_point{} + std::chrono::hours(1);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(record.Failed("192.0.2.1", start), static_cast<std::uint32_t>(i));
  }
  record.Failed("192.0.2.2", start);
  EXPECT_EQ(record.Failures("192.0.2.1", start + std::chrono::minutes(14)), 3u);
  EXPECT_EQ(record.Failures("192.0.2.2", start), 1u);
  // The limit itself already counts as quiet: three failures still stand after 14 minutes and are
  // gone at exactly 15.
  EXPECT_EQ(record.Failures("192.0.2.1", start + std::chrono::minutes(15)), 0u);
  // A forgotten source starts again at 1, not at 4.
  EXPECT_EQ(record.Failed("192.0.2.1", start + std::chrono::minutes(16)), 1u);
}

TEST(FailureRecord, AFloodFromManySourcesStaysBoundedAndDropsTheOldest) {
  constexpr std::size_t kCapacity = 64;
  auth::FailureRecord record(kCapacity, std::chrono::minutes(15));
  auto now = RecordClock::time_point{} + std::chrono::hours(1);
  // Seven failures at the earliest time: a high count must not save a source from being dropped as
  // the oldest.
  for (int i = 0; i < 7; ++i) {
    record.Failed("198.51.100.7", now);
  }
  for (int i = 0; i < 10000; ++i) {
    // The whole flood takes 10 s, far less than the 15 minutes, so whatever is forgotten goes for
    // want of room and not for age.
    now += milliseconds(1);
    record.Failed("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), now);
    ASSERT_LE(record.Size(), kCapacity);
  }
  EXPECT_EQ(record.Failures("198.51.100.7", now), 0u);
  // The last round has i = 9999, and 9999 is 39 * 256 + 15.
  EXPECT_EQ(record.Failures("10.0.39.15", now), 1u);  // the newest
}

using Throttle = auth::LoginThrottle;

// Every attempt an attacker makes as soon as it may, for `span`; how many began.
int AttemptsWithin(Throttle& throttle, const std::string& source, RecordClock::duration span) {
  // Simulates time: Begin returns the wait still left, or nothing when the attempt may start. The
  // clock moves only by those waits, so attempts at one instant go on until one is refused. The
  // loop ends only if the throttle refuses with a wait above zero.
  const auto start = RecordClock::time_point{} + std::chrono::hours(1);
  int attempts = 0;
  for (auto now = start; now < start + span;) {
    const auto wait = throttle.Begin(source, "alice", now);
    if (wait) {
      now += *wait;
    } else {
      ++attempts;
    }
  }
  return attempts;
}

TEST(LoginThrottle, OneHostGetsFiveFreeGuessesThenOneEachWait) {
  // 5 at once, then after 1, 2, 4, 8 and 16 s, then one each 30 s.
  Throttle tenMinutes(4096, std::chrono::minutes(15));
  // Five begin at 0 s, then one each at 1, 3, 7, 15 and 31 s. From 61 s on there is one every 30
  // s: 18 of them before 600 s, and 118 before 3600 s.
  EXPECT_EQ(AttemptsWithin(tenMinutes, "192.0.2.66", std::chrono::minutes(10)), 5 + 5 + 18);
  Throttle hour(4096, std::chrono::minutes(15));
  EXPECT_EQ(AttemptsWithin(hour, "192.0.2.66", std::chrono::hours(1)), 5 + 5 + 118);
}

TEST(LoginThrottle, AttemptsUnderWayCountSoParallelConnectionsGainNothing) {
  Throttle throttle(4096, std::chrono::minutes(15));
  const auto now = RecordClock::time_point{} + std::chrono::hours(1);
  // Sixty-four connections begin at once: the free five begin, none else.
  int begun = 0;
  for (int i = 0; i < 64; ++i) {
    // An attempt counts from Begin on, before its outcome is known; otherwise all sixty-four would
    // start while no failure was yet recorded.
    begun += throttle.Begin("192.0.2.66", "alice", now) ? 0 : 1;
  }
  EXPECT_EQ(begun, 5);
  // Five attempts cost a wait of 1000 ms, of which 1 ms is left. The 59 refused ones added
  // nothing, or the wait would be 30 s by now.
  EXPECT_EQ(throttle.Begin("192.0.2.66", "alice", now + milliseconds(999)), milliseconds(1));
  EXPECT_FALSE(throttle.Begin("192.0.2.66", "alice", now + milliseconds(1000)));
}

TEST(LoginThrottle, AHostsFailuresHoldBackOnlyItsOwnTriesAtThatUser) {
  Throttle throttle(4096, std::chrono::minutes(15));
  const auto now = RecordClock::time_point{} + std::chrono::hours(1);
  // Five of these begin and five are refused, which is enough to hold the pair back.
  for (int i = 0; i < 10; ++i) {
    throttle.Begin("192.0.2.66", "alice", now);
  }
  ASSERT_TRUE(throttle.Begin("192.0.2.66", "alice", now));
  // Another account behind the same address, and the same account elsewhere.
  EXPECT_FALSE(throttle.Begin("192.0.2.66", "bob", now));
  EXPECT_FALSE(throttle.Begin("192.0.2.7", "alice", now));
  // A right proof forgets the pair's failures: a mistyped secret costs nothing after.
  throttle.Proven("192.0.2.7", "alice", now);
  // The attempt begun just above had counted as one failure; the proof takes it back.
  EXPECT_EQ(throttle.Failures("192.0.2.7", "alice", now), 0u);
}

TEST(LoginThrottle, ManyHostsAtOneUserMeetItsCeilingExceptWhereItProvedBefore) {
  Throttle throttle(4096, std::chrono::minutes(15));
  auto now = RecordClock::time_point{} + std::chrono::hours(1);
  // Proving from this address first is what exempts it later, so these two lines must come before
  // the flood.
  ASSERT_FALSE(throttle.Begin("192.0.2.7", "alice", now));
  throttle.Proven("192.0.2.7", "alice", now);
  // Ten hosts use their free guesses: fifty failures at alice.
  for (int host = 0; host < 10; ++host) {
    // Each host stops at its fifth free guess, so no pair is held back by itself and all fifty
    // reach the count kept for alice.
    for (int i = 0; i < 5; ++i) {
      ASSERT_FALSE(throttle.Begin("198.51.100." + std::to_string(host), "alice", now));
    }
  }
  now += std::chrono::seconds(5);
  // At fifty failures the user's wait is 10 s; five have passed since the last attempt, so five
  // remain.
  EXPECT_EQ(throttle.Begin("198.51.100.99", "alice", now), std::chrono::seconds(5));
  EXPECT_FALSE(throttle.Begin("198.51.100.99", "bob", now));
  // The owner's desktop proved alice before: it is not held back.
  EXPECT_FALSE(throttle.Begin("192.0.2.7", "alice", now));
  // Beyond the ceiling, one attempt each 10 s between all new hosts.
  now += std::chrono::seconds(10);
  EXPECT_FALSE(throttle.Begin("198.51.100.99", "alice", now));
  // The attempt just begun from .99 used up the one for these ten seconds, so another new host
  // must wait, though it has never failed itself.
  EXPECT_TRUE(throttle.Begin("198.51.100.98", "alice", now));
}

TEST(LoginThrottle, AHostCannotPushItsFailuresOutWithMadeUpNames) {
  constexpr std::size_t kCapacity = 16;
  Throttle throttle(kCapacity, std::chrono::minutes(15));
  auto now = RecordClock::time_point{} + std::chrono::hours(1);
  ASSERT_FALSE(throttle.Begin("192.0.2.7", "alice", now));
  throttle.Proven("192.0.2.7", "alice", now);
  for (int i = 0; i < 5; ++i) {
    ASSERT_FALSE(throttle.Begin("192.0.2.66", "alice", now));
  }
  // Attempts at names no one has, enough to fill the record many times:
  // past the source's ceiling they come one a second.
  int begun = 0;
  // 160 tries, 10 ms apart, span 1.6 s, each at a new name, so no pair is ever held back by its
  // own failures.
  for (int i = 0; i < 10 * static_cast<int>(kCapacity); ++i) {
    now += milliseconds(10);
    begun += throttle.Begin("192.0.2.66", "nobody" + std::to_string(i), now) ? 0 : 1;
  }
  // The five at alice and the first 45 here make up the source's fifty. The 45th begins at 450 ms,
  // so the next may begin at 1450 ms and the one after that only at 2450 ms, past the end.
  EXPECT_EQ(begun, 45 + 1);
  // At 1.6 s the pair's own wait of 1 s is over; it is the wait of the whole source, running until
  // 2450 ms, that refuses this one.
  EXPECT_TRUE(throttle.Begin("192.0.2.66", "alice", now));
  // Other hosts, and a host at a user it has proven, are not held back.
  EXPECT_FALSE(throttle.Begin("192.0.2.8", "bob", now));
  EXPECT_FALSE(throttle.Begin("192.0.2.7", "alice", now));
}

// `sessions` to `hard` go into PlanDescriptors; `soft` and the fields after it are what must come
// out.
struct PlanCase {
  const char* description;
  std::uint32_t sessions;
  std::uint32_t pending;
  rlim_t current;
  rlim_t hard;
  rlim_t soft;
  std::uint32_t planSessions;
  std::uint32_t planPending;
  bool lowered;
};

// The need is sessions plus pending logins plus 40 descriptors for other uses: 1024 + 64 + 40 =
// 1128. Under a hard limit of 1024, 984 are left for the two, split as 923 and 61. Under a hard
// limit of 20 nothing is left, yet each still gets one.
constexpr PlanCase kPlans[] = {
    {"room enough: raised to what is needed", 1024, 64, 1024, 524288, 1024 + 64 + 8 + 32, 1024, 64, false},
    {"already above: left as it is", 1024, 64, 65536, 524288, 65536, 1024, 64, false},
    {"no hard limit", 1024, 64, 1024, RLIM_INFINITY, 1128, 1024, 64, false},
    {"hard limit too low: limits lowered to fit", 1024, 64, 256, 1024, 1024, 923, 61, true},
    {"a tiny hard limit still serves one of each", 1024, 64, 16, 20, 20, 1, 1, true},
};

class DescriptorPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DescriptorPlanTest, FitsTheLimitsUnderTheHardLimit) {
  const PlanCase& c = GetParam();
  const DescriptorPlan plan = PlanDescriptors(c.sessions, c.pending, c.current, c.hard);
  EXPECT_EQ(plan.soft, c.soft);
  EXPECT_EQ(plan.sessions, c.planSessions);
  EXPECT_EQ(plan.pendingLogins, c.planPending);
  EXPECT_EQ(plan.lowered, c.lowered);
  // The smallest plan, one session and one pending login, does not fit a hard limit at or below
  // the fixed part, so the sum is checked only above it.
  if (c.lowered && c.hard > kHandshakeSlack + kFixedDescriptors) {
    EXPECT_LE(plan.sessions + plan.pendingLogins + kHandshakeSlack + kFixedDescriptors, c.hard);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DescriptorPlanTest, ::testing::ValuesIn(kPlans),
                         [](const auto& test) { return CaseName(test.param.description); });

struct PeerCase {
  const char* address;
  const char* text;
  const char* source;
};

// An IPv4 address mapped into IPv6 counts as the plain IPv4 one, so a host gets no second count by
// it. Other IPv6 addresses count by their first 64 bits, since one machine can commonly use any
// address within its /64.
constexpr PeerCase kPeers[] = {
    {"192.0.2.7", "192.0.2.7", "192.0.2.7"},
    {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.7"},
    {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
    {"2001:db8:1:2::9", "2001:db8:1:2::9", "2001:db8:1:2::/64"},
    {"::1", "::1", "::/64"},
};

TEST(DescribePeer, AnIpv6MachineCountsByItsNetwork) {
  for (const PeerCase& c : kPeers) {
    sockaddr_storage storage{};
    // A colon decides the family, so the mapped address goes in as IPv6, and turning it into IPv4
    // is left to DescribePeer.
    if (std::strchr(c.address, ':') == nullptr) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      ASSERT_EQ(::inet_pton(AF_INET, c.address, &v4.sin_addr), 1);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      ASSERT_EQ(::inet_pton(AF_INET6, c.address, &v6.sin6_addr), 1);
    }
    const PeerAddress peer = DescribePeer(storage);
    EXPECT_EQ(peer.text, c.text) << c.address;
    EXPECT_EQ(peer.source, c.source) << c.address;
  }
}

struct LogTextCase {
  // A std::string, as one case holds a zero byte at which a C string would end; its length is
  // given there explicitly.
  std::string text;
  const char* logged;
};

TEST(LogText, PeerTextCanNeitherEndALineNorCloseItsQuotes) {
  // Quotes, control bytes and bytes outside ASCII become \x and two hex digits. The backslash is
  // escaped too, so a peer that types \x0a itself cannot be mistaken for one that sent a newline.
  const LogTextCase cases[] = {
      {"alice", "alice"},
      {"mallory\nkestravon-jobd: forged", "mallory\\x0akestravon-jobd: forged"},
      {"a\rb\tc", "a\\x0db\\x09c"},
      {"say \"hi\" \\", "say \\x22hi\\x22 \\x5c"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"j\xc3\xb6rg\x7f", "j\\xc3\\xb6rg\\x7f"},
  };
  for (const LogTextCase& c : cases) {
    EXPECT_EQ(LogText(c.text), c.logged) << c.logged;
  }
}

struct LogRateCase {
  milliseconds at;       // since the first line
  bool allowed;
  std::uint64_t leftOut;  // said by an allowed line: those left out before it
};

TEST(LogRate, AFewLinesASecondAndTheNextSaysHowManyWereLeftOut) {
  // With three lines a second, those at 0, 10 and 20 ms pass and those at 30 and 999 ms do not.
  // The line at 1000 ms opens a new second and reports 2; the one left out at 1003 ms is reported
  // at 5000 ms.
  const LogRateCase cases[] = {
      {milliseconds(0), true, 0},     {milliseconds(10), true, 0},    {milliseconds(20), true, 0},
      {milliseconds(30), false, 0},   {milliseconds(999), false, 0},  {milliseconds(1000), true, 2},
      {milliseconds(1001), true, 0},  {milliseconds(1002), true, 0},  {milliseconds(1003), false, 0},
      {milliseconds(5000), true, 1},
  };
  LogRate rate(3);
  const auto start = std::chrono::steady_clock::now();
  for (const LogRateCase& c : cases) {
    EXPECT_EQ(rate.Allow(start + c.at), c.allowed) << c.at.count() << " ms";
    if (c.allowed) {
      // LeftOut speaks of the line Allow has just let through, so it is asked only after an
      // allowed one.
      EXPECT_EQ(rate.LeftOut(), c.leftOut) << c.at.count() << " ms";
    }
  }
  EXPECT_EQ(rate.LeftOutText(), " (1 more left out)");
}

// Keeps every change; the engine needs somewhere to commit.
class AcceptingStore : public EmptyPersistence {
 public:
  bool Commit(const ChangeSet& changes) override {
    puts += changes.putCredentials.size();
    return true;
  }
  // Credentials put over all commits, so a test can tell a refused request from one that was
  // stored.
  std::size_t puts = 0;
};

struct SessionShareCase {
  std::uint32_t maxSessions;
  std::uint32_t perUserGiven;  // --max-user-sessions, 0 when not given
  std::uint32_t perUser;
  std::uint32_t ownerRoom;
};

TEST(SessionShares, EachOtherUserGetsAShareAndTheOwnerKeepsRoom) {
  // Without an option a user gets a quarter of the sessions, at least 1, and the owner's room is a
  // sixteenth, at least 1. With a single session no room is kept, or nobody else could log in. A
  // given share above the total is cut to it: 100 of 8 becomes 8.
  const SessionShareCase cases[] = {
      {1024, 0, 256, 64}, {16, 0, 4, 1}, {2, 0, 1, 1}, {1, 0, 1, 0}, {1024, 10, 10, 64}, {8, 100, 8, 1},
  };
  for (const SessionShareCase& c : cases) {
    AcceptingStore store;
    EngineLimits limits;
    limits.maxSessions = c.maxSessions;
    limits.maxSessionsPerUser = c.perUserGiven;
    const Engine engine(store, limits, Snapshot{});
    EXPECT_EQ(engine.UserSessionLimit(), c.perUser) << c.maxSessions << " " << c.perUserGiven;
    EXPECT_EQ(engine.OwnerRoom(), c.ownerRoom) << c.maxSessions;
  }
}

struct SecretCase {
  const char* description;
  Transport transport;
  const char* caller;
  const char* user;
  Status status;
};

// The TCP row names the same caller and user, which the local socket would allow, so only the
// transport can be the reason for its refusal, and its status differs from that of touching
// another user's secret.
constexpr SecretCase kSecretCases[] = {
    {"a user sets their own", Transport::kLocal, "bob", "bob", Status::kOk},
    {"a user may not set another's", Transport::kLocal, "bob", "alice", Status::kAccessDenied},
    {"root sets anyone's", Transport::kLocal, "root", "alice", Status::kOk},
    {"the daemon's account sets anyone's", Transport::kLocal, "kestravon", "alice", Status::kOk},
    {"never over TCP, not even one's own", Transport::kTcp, "alice", "alice", Status::kNotPermitted},
};

class SecretAccessTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecretAccessTest, OnlyLocalOwnOrAdministrator) {
  const SecretCase& c = GetParam();
  AcceptingStore store;
  Engine engine(store, EngineLimits{}, Snapshot{});
  // The last value is the name of the daemon's own account; the row for that account must use the
  // same one.
  ServerContext server{engine, {}, kDefaultMaxFrameBody, nullptr, nullptr, nullptr, {}, "kestravon"};
  // The handler is called directly, without a socket or a login: transport and identity are all
  // the test sets on the connection.
  ConnectionState connection;
  connection.transport = c.transport;
  connection.identity = c.caller;
  RequestContext context{server, connection};
  // In the order the handler reads them: user, 16-byte salt, iterations, then the stored key and
  // the server key as one run of 64 bytes. All are well formed, so a refusal comes from the access
  // rule.
  const std::vector<std::uint8_t> payload = Payload()
                                                .Text(c.user)
                                                .Bytes(std::vector<std::uint8_t>(16, 1))
                                                .U32(auth::kDefaultIterations)
                                                .Bytes(std::vector<std::uint8_t>(64, 2));
  WireReader in(payload);
  std::vector<std::uint8_t> reply;
  WireWriter out(reply);
  EXPECT_EQ(handlers::SetSecret(context, in, out), c.status);
  // A refusal must also leave the store untouched, and a success must commit exactly one
  // credential.
  EXPECT_EQ(store.puts, c.status == Status::kOk ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SecretAccessTest, ::testing::ValuesIn(kSecretCases),
                         [](const auto& test) { return CaseName(test.param.description); });

}  // namespace
}  // namespace jobd::test
