// The job server's resident memory with a large database, and the cost of
// reading it: a database of 100,000 resource strings, 100,000 item values
// and 99,900 failed jobs is written straight into a file, a real
// kestravon-jobd serves it, and the program prints the daemon's resident
// memory at start, after every item value was read twice (its item cache
// then full), as 1,000 more sessions log in and stay idle (every 250), after
// sets of all the failed jobs are established (those sessions still open), and the
// time of a read of one page of a set (100 members) at its start and at its
// end, of a set's establishment, of a resource string read and of a read of
// 64 item values.
// A plain program: jobd_memory_bench [SETS] (default 10, the 4 MiB quota).
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_daemon.h"
#include "client/client.h"
#include "storage/store.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using jobd::client::Connection;

constexpr std::uint32_t kStrings = 100000;
// Room is left under the 100,000 objects for the bench user and its InBox.
constexpr std::uint32_t kFailedJobs = 99900;
constexpr std::uint32_t kDevices = 25;
constexpr std::uint32_t kItemsPerDevice = 4000;
constexpr std::uint32_t kPage = 100;
constexpr std::uint32_t kPortItem = 6504;
constexpr int kIdleSessions = 1000;
constexpr int kIdleStep = 250;

double Milliseconds(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The daemon's resident set in MiB, from /proc.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stod(line.substr(6)) / 1024.0;
    }
  }
  return 0;
}

jobd::ObjectRecord Object(jobd::ObjectId id, jobd::ObjectKind kind, jobd::ObjectId container, std::uint16_t flags,
                          const std::string& name) {
  jobd::ObjectRecord object;
  object.id = id;
  object.kind = kind;
  object.container = container;
  object.flags = flags;
  object.name = name;
  return object;
}

// The base objects, the failed jobs, devices full of items and the strings,
// in a few large commits.
bool Seed(const std::string& path) {
  std::string error;
  auto store = jobd::Store::Open(path, error);
  if (!store) {
    std::fprintf(stderr, "jobd_memory_bench: %s\n", error.c_str());
    return false;
  }
  jobd::ChangeSet objects;
  objects.putObjects.push_back(Object(jobd::kServerObject, jobd::ObjectKind::kServer, 0, jobd::kFlagBase, "server"));
  objects.putObjects.push_back(
      Object(jobd::kFailedJobsObject, jobd::ObjectKind::kFailedJobs, 0, jobd::kFlagBase, "failed jobs"));
  jobd::ObjectId next = jobd::kFirstAllocatedId;
  for (std::uint32_t job = 0; job < kFailedJobs; ++job) {
    objects.putObjects.push_back(
        Object(next++, jobd::ObjectKind::kFailedJob, jobd::kFailedJobsObject, 0, "failed job " + std::to_string(job)));
  }
  jobd::ChangeSet items;
  for (std::uint32_t device = 0; device < kDevices; ++device) {
    const jobd::ObjectId id = next++;
    objects.putObjects.push_back(
        Object(id, jobd::ObjectKind::kDevice, jobd::kServerObject, 0, "device " + std::to_string(device)));
    for (std::uint32_t item = 0; item < kItemsPerDevice; ++item) {
      items.putItems.emplace_back(jobd::ItemKey{id, 5000 + item, 0},
                                  jobd::ItemValue{jobd::ItemType::kBytes, std::vector<std::uint8_t>(64, 0x5A)});
    }
  }
  objects.putCounters = true;
  objects.counters = jobd::Counters{next, 1};
  jobd::ChangeSet strings;
  for (std::uint32_t number = 0; number < kStrings; ++number) {
    strings.putStrings.emplace_back(number, jobd::StoredString{std::string(100, 'a' + number % 26), 0});
  }
  return store->Commit(objects) && store->Commit(items) && store->Commit(strings);
}

// Reads `kPage` members from `first` on, one request each; the time in ms.
double ReadPage(Connection& connection, jobd::SetId set, std::uint32_t first) {
  const auto start = SteadyClock::now();
  for (std::uint32_t index = first; index < first + kPage; ++index) {
    jobd::ObjectId member = 0;
    if (connection.GetSetMember(set, index, &member) != 0) {
      return -1;
    }
  }
  return Milliseconds(SteadyClock::now() - start);
}

double MedianPage(Connection& connection, jobd::SetId set, std::uint32_t first) {
  std::vector<double> samples;
  for (int round = 0; round < 15; ++round) {
    samples.push_back(ReadPage(connection, set, first));
  }
  return kvbench::Percentile(samples, 0.5);
}

double StringReadMicroseconds(Connection& connection) {
  std::vector<double> samples;
  std::string text;
  for (std::uint32_t number = 0; number < kStrings; number += kStrings / 1000) {
    const auto start = SteadyClock::now();
    connection.ReadString(number, &text);
    samples.push_back(Milliseconds(SteadyClock::now() - start) * 1000);
  }
  return kvbench::Percentile(samples, 0.5);
}

// Attaches the devices again (left standing) and reads every item value
// twice, 64 to a request: the p50 in us, or -1 when a read fails.
double ItemReadMicroseconds(Connection& connection) {
  const std::array<std::uint8_t, 16> port{};
  std::vector<jobd::ObjectId> devices;
  for (std::uint32_t device = 0; device < kDevices; ++device) {
    jobd::ObjectId id = 0;
    if (connection.AttachDevice(1, port, "device " + std::to_string(device), &id) != 0) return -1;
    devices.push_back(id);
  }
  if (connection.LeaveState() != 0) return -1;
  std::vector<double> samples;
  std::vector<jobd::client::ItemRequest> requests;
  std::vector<jobd::client::ItemResult> results;
  for (int pass = 0; pass < 2; ++pass) {
    for (const jobd::ObjectId device : devices) {
      for (std::uint32_t first = 0; first < kItemsPerDevice; first += 64) {
        requests.clear();
        for (std::uint32_t item = 5000 + first; item < 5000 + std::min(first + 64, kItemsPerDevice); ++item) {
          // The attachment wrote its port record over the seeded value.
          if (item != kPortItem) requests.push_back({item, 0, 5, 64});
        }
        const auto start = SteadyClock::now();
        if (connection.ReadItems(device, requests, &results) != 0) return -1;
        samples.push_back(Milliseconds(SteadyClock::now() - start) * 1000);
      }
    }
  }
  return kvbench::Percentile(samples, 0.5);
}

// Logs in kIdleSessions status-monitor sessions on the local socket, which
// then stay idle, with the daemon's resident memory every kIdleStep; false
// when one cannot log in.
bool OpenIdleSessions(const kvbench::Daemon& daemon, std::vector<std::unique_ptr<Connection>>& sessions) {
  // One descriptor each, beyond the usual 1,024 soft limit.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  while (sessions.size() < kIdleSessions) {
    auto session = std::make_unique<Connection>();
    if (session->Open(daemon.Endpoint()) != 0 || session->Login(jobd::ClientKind::kApplication, "") != 0) {
      std::fprintf(stderr, "jobd_memory_bench: idle session %zu cannot log in\n", sessions.size() + 1);
      return false;
    }
    sessions.push_back(std::move(session));
    if (sessions.size() % kIdleStep == 0) {
      std::printf("resident memory with %zu idle sessions logged in: %.1f MiB\n", sessions.size(),
                  ResidentMiB(daemon.pid));
    }
  }
  return true;
}

int Measure(kvbench::Daemon& daemon, int sets) {
  std::printf("resident memory at start: %.1f MiB\n", ResidentMiB(daemon.pid));
  Connection connection;
  if (connection.Open(daemon.Endpoint()) != 0 || connection.Login(jobd::ClientKind::kTool, "") != 0) {
    std::fprintf(stderr, "jobd_memory_bench: cannot log in\n");
    return 1;
  }
  std::printf("resource string read (p50 of 1,000): %.1f us\n", StringReadMicroseconds(connection));
  std::printf("resident memory after the string reads: %.1f MiB\n", ResidentMiB(daemon.pid));
  const double itemRead = ItemReadMicroseconds(connection);
  if (itemRead < 0) {
    std::fprintf(stderr, "jobd_memory_bench: cannot read the item values\n");
    return 1;
  }
  std::printf("read of 64 item values (p50 over all of them, read twice): %.1f us\n", itemRead);
  std::printf("resident memory after the item reads: %.1f MiB\n", ResidentMiB(daemon.pid));
  std::vector<std::unique_ptr<Connection>> idle;
  if (!OpenIdleSessions(daemon, idle)) {
    return 1;
  }
  std::vector<jobd::SetId> held;
  for (int made = 0; made < sets; ++made) {
    jobd::SetId set = 0;
    std::uint32_t count = 0;
    const auto start = SteadyClock::now();
    const std::uint32_t status = connection.EstablishSet(3, jobd::kFailedJobsObject, &set, &count);
    if (status != 0 || count != kFailedJobs) {
      std::fprintf(stderr, "jobd_memory_bench: set %d: status %u, %u members\n", made, status, count);
      return 1;
    }
    if (made == 0) {
      std::printf("establishing a set of %u members: %.1f ms\n", count, Milliseconds(SteadyClock::now() - start));
      std::printf("resident memory with 1 set held: %.1f MiB\n", ResidentMiB(daemon.pid));
    }
    held.push_back(set);
  }
  std::printf("resident memory with %d sets of %u members held and %d idle sessions: %.1f MiB\n", sets,
              kFailedJobs, kIdleSessions, ResidentMiB(daemon.pid));
  std::printf("one page of %u members at the start of a set (p50 of 15): %.2f ms\n", kPage,
              MedianPage(connection, held.front(), 0));
  std::printf("one page of %u members at the end of a set (p50 of 15): %.2f ms\n", kPage,
              MedianPage(connection, held.back(), kFailedJobs - kPage));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 10;
  kvbench::Daemon daemon;
  std::string pattern = "/tmp/jobd-memory-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("jobd_memory_bench: mkdtemp");
    return 1;
  }
  daemon.folder = pattern;
  daemon.socket = daemon.folder + "/run/jobd.sock";
  ::mkdir((daemon.folder + "/data").c_str(), 0700);
  const auto seeding = SteadyClock::now();
  if (!Seed(daemon.folder + "/data/jobd.db")) {
    kvbench::StopDaemon(daemon);
    return 1;
  }
  std::printf("database of %u strings, %u item values, %u failed jobs written in %.1f s\n", kStrings,
              kDevices * kItemsPerDevice, kFailedJobs, Milliseconds(SteadyClock::now() - seeding) / 1000);
  const auto start = SteadyClock::now();
  if (!kvbench::RestartDaemon({}, daemon)) {
    std::fprintf(stderr, "jobd_memory_bench: the daemon does not serve\n");
    kvbench::StopDaemon(daemon);
    return 1;
  }
  std::printf("daemon serving after %.1f ms\n", Milliseconds(SteadyClock::now() - start));
  const int result = Measure(daemon, sets);
  kvbench::StopDaemon(daemon);
  return result;
}
