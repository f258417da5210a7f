// The clients of bench/hostile_host_bench.sh, each a plain mode printing
// figures (the secret is the client library's, KESTRAVON_JOBD_SECRET; none
// is printed):
//   wait SOCKET                              until the daemon answers there (10 s at most)
//   login HOST PORT KNOWN_SERVERS ROUNDS     a full TLS login of this user, ms per round
//   guesses HOST PORT KNOWN_SERVERS SECONDS  wrong proofs one after another
//   rtt SOCKET SECONDS                       SERVER_INFO round trips on the local socket
//   throttle                                 what the login throttle itself lets one host begin
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "auth/login_throttle.h"
#include "bench_daemon.h"
#include "client/client.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using jobd::client::Connection;

double Milliseconds(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

jobd::client::Endpoint Local(const char* socket) {
  jobd::client::Endpoint endpoint;
  endpoint.path = socket;
  return endpoint;
}

jobd::client::Endpoint Tcp(const char* host, const char* port) {
  jobd::client::Endpoint endpoint;
  endpoint.kind = jobd::client::Endpoint::Kind::kTcp;
  endpoint.host = host;
  endpoint.port = static_cast<std::uint16_t>(std::atoi(port));
  return endpoint;
}

jobd::client::Options TcpOptions(const char* knownServers) {
  jobd::client::Options options;
  options.knownServersFile = knownServers;
  // The key derivation runs on both sides within the call.
  options.callLimit = std::chrono::seconds(10);
  options.connectLimit = std::chrono::seconds(5);
  return options;
}

int Wait(const char* socket) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (SteadyClock::now() < deadline) {
    if (Connection().Open(Local(socket)) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "hostile_probe: the daemon does not answer on %s\n", socket);
  return 1;
}

int Login(const char* host, const char* port, const char* knownServers, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    Connection connection;
    const auto started = SteadyClock::now();
    std::uint32_t status = connection.Open(Tcp(host, port), TcpOptions(knownServers));
    if (status == 0) status = connection.Login(jobd::ClientKind::kTool, "");
    const double took = Milliseconds(SteadyClock::now() - started);
    if (status != 0) {
      std::printf("failed %s %.1f\n", jobd::client::StatusName(status), took);
    } else {
      std::printf("%.1f\n", took);
    }
    // Logins one after another a little apart, as a desktop makes them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return 0;
}

int Guesses(const char* host, const char* port, const char* knownServers, int seconds) {
  const auto started = SteadyClock::now();
  const auto deadline = started + std::chrono::seconds(seconds);
  std::vector<double> taken;  // seconds from the start at which a guess was checked
  int slowed = 0;
  int other = 0;
  while (SteadyClock::now() < deadline) {
    Connection connection;
    const auto at = SteadyClock::now();
    const std::uint32_t status = connection.Open(Tcp(host, port), TcpOptions(knownServers));
    if (status == static_cast<std::uint32_t>(jobd::Status::kAuthFailed)) {
      taken.push_back(std::chrono::duration<double>(at - started).count());
    } else if (status == static_cast<std::uint32_t>(jobd::Status::kLoginSlowed)) {
      ++slowed;
      // Asked again soon: a refusal costs the daemon one TLS handshake.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      ++other;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const double elapsed = std::chrono::duration<double>(SteadyClock::now() - started).count();
  // Beyond the run, at the wait between the last two checked guesses (the
  // throttle's waits only grow, to a ceiling).
  double hour = static_cast<double>(taken.size());
  if (taken.size() >= 2) {
    const double gap = taken.back() - taken[taken.size() - 2];
    if (gap > 0) hour += static_cast<double>(static_cast<long>((3600.0 - taken.back()) / gap));
  }
  std::printf("checked %zu refused_slowed %d other %d elapsed %.1f hour %.0f\n", taken.size(), slowed, other, elapsed,
              hour);
  return 0;
}

int RoundTrips(const char* socket, int seconds) {
  Connection connection;
  if (connection.Open(Local(socket)) != 0 || connection.Login(jobd::ClientKind::kTool, "") != 0) {
    std::fprintf(stderr, "hostile_probe: no session on %s\n", socket);
    return 1;
  }
  std::vector<double> samples;
  int failed = 0;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
  while (SteadyClock::now() < deadline) {
    jobd::client::ServerInfo info;
    const auto started = SteadyClock::now();
    if (connection.GetServerInfo(&info) != 0) {
      ++failed;
      break;
    }
    samples.push_back(Milliseconds(SteadyClock::now() - started) * 1000.0);
    // A client that asks now and then, as a status server's poll does, rather
    // than a saturating one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::size_t count = samples.size();
  const double p50 = kvbench::Percentile(samples, 0.5);
  const double p99 = kvbench::Percentile(samples, 0.99);
  std::printf("calls %zu failed %d p50_us %.0f p99_us %.0f\n", count, failed, p50, p99);
  return failed == 0 ? 0 : 1;
}

// One host that begins an attempt the moment the throttle allows one and
// never proves the user: how many it is let begin in ten minutes and an hour.
int Throttle() {
  jobd::auth::LoginThrottle throttle(4096, std::chrono::minutes(15));
  const auto start = jobd::auth::LoginThrottle::Clock::time_point{} + std::chrono::hours(1);
  auto now = start;
  int tenMinutes = 0;
  int hour = 0;
  while (now < start + std::chrono::hours(1)) {
    const auto wait = throttle.Begin("192.0.2.1", "owner", now);
    if (!wait) {
      ++hour;
      if (now < start + std::chrono::minutes(10)) ++tenMinutes;
    } else {
      now += std::max<jobd::auth::LoginThrottle::Clock::duration>(*wait, std::chrono::milliseconds(1));
    }
  }
  std::printf("ten_minutes %d hour %d\n", tenMinutes, hour);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait" && argc == 3) return Wait(argv[2]);
  if (mode == "login" && argc == 6) return Login(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (mode == "guesses" && argc == 6) return Guesses(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (mode == "rtt" && argc == 4) return RoundTrips(argv[2], std::atoi(argv[3]));
  if (mode == "throttle" && argc == 2) return Throttle();
  std::fprintf(stderr,
               "usage: hostile_probe wait SOCKET | login HOST PORT "
               "KNOWN_SERVERS ROUNDS | guesses HOST PORT "
               "KNOWN_SERVERS SECONDS | rtt SOCKET SECONDS | throttle\n");
  return 2;
}
