// Kill soak of kestravon-jobd: rounds of SIGKILL while 8 clients make mixed
// changes (item writes, running jobs with their activity bits, job
// deletions), each followed by PRAGMA integrity_check on the database and a
// restart that checks every acknowledged change is there, and that nothing
// of the dead sessions looks current: no job of theirs left running, no bit
// of theirs left set in the activity word (the device attached again, as its
// driver would). A change in flight at the kill may or may not be kept.
// Prints the figures; exits nonzero on any loss, damage or stale state.
//   kill_soak [ROUNDS]   (100 when not given)
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_daemon.h"
#include "client/client.h"

namespace {

constexpr int kClients = 8;
constexpr std::uint32_t kKeysPerClient = 16;
constexpr jobd::ObjectId kServerObject = 0x2000000;
constexpr std::uint32_t kActivityItem = 1033;
constexpr std::uint32_t kRunningState = 3;

// What one client had acknowledged, and the change it was making at the kill.
struct Ledger {
  std::map<std::uint32_t, std::uint32_t> items;  // item -> value
  std::set<jobd::ObjectId> created;
  std::set<jobd::ObjectId> deleted;
  // Set before the request goes out and cleared once the result is recorded, so a value left after
  // the join marks a write of unknown outcome. A creation has no such field, as its id is known
  // only from the reply.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> itemInFlight;
  std::optional<jobd::ObjectId> deleteInFlight;
  std::uint64_t acknowledged = 0;
};

// Gives each client a range of its own, so none overwrites another's value: client 1 with key 5
// gets 50000 + 16 + 5 = 50021.
std::uint32_t ItemOf(int client, std::uint32_t key) { return 50000 + static_cast<std::uint32_t>(client) * kKeysPerClient + key; }

std::optional<std::uint32_t> ReadInt(jobd::client::Connection& connection, std::uint32_t item,
                                    jobd::ObjectId object = kServerObject) {
  const jobd::client::ItemRequest entry{item, 0, 3, 4};
  std::vector<jobd::client::ItemResult> results;
  if (connection.ReadItems(object, {&entry, 1}, &results) != 0 || results.empty() ||
      results[0].bytes.size() != 4) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | results[0].bytes[static_cast<std::size_t>(i)];
  return value;
}

// Makes changes until the connection fails (the daemon was killed).
void Churn(const kvbench::Daemon& daemon, jobd::ObjectId device, int client, std::uint32_t round, Ledger& ledger) {
  jobd::client::Connection connection;
  if (connection.Open(daemon.Endpoint()) != 0 || connection.Login(jobd::ClientKind::kTool, "") != 0) return;
  for (std::uint32_t step = 0;; ++step) {
    if (step % 4 < 2) {
      const std::uint32_t item = ItemOf(client, step % kKeysPerClient);
      const std::uint32_t value = (round << 20) | step;
      ledger.itemInFlight = {item, value};
      const jobd::client::ItemWrite write{item, 0, 3, 4,
                                          {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                           static_cast<std::uint8_t>(value >> 16),
                                           static_cast<std::uint8_t>(value >> 24)}};
      if (connection.WriteItems(kServerObject, {&write, 1}) != 0) return;
      ledger.items[item] = value;
      ledger.itemInFlight.reset();
    } else if (step % 4 == 2 || ledger.created.empty()) {
      // A print job that runs, shown by this client's bit of the activity word.
      jobd::ObjectId job = 0;
      if (connection.CreateObject(jobd::ObjectKind::kJob, device, 1, "soak", &job) != 0) return;
      ledger.created.insert(job);
      const jobd::client::ItemWrite running{jobd::kItemJobState, 0, 3, 4, {kRunningState, 0, 0, 0}};
      std::uint32_t word = 0;
      if (connection.WriteItems(job, {&running, 1}) != 0 ||
          connection.ChangeBits(device, kActivityItem, 0, 1u << client, 0, &word) != 0) {
        return;
      }
    } else {
      const jobd::ObjectId job = *ledger.created.begin();
      ledger.deleteInFlight = job;
      if (connection.DeleteObject(job) != 0) return;
      ledger.created.erase(job);
      ledger.deleted.insert(job);
      ledger.deleteInFlight.reset();
    }
    ++ledger.acknowledged;
  }
}

// Returns the first row of the check, which is "ok" for a sound database. If the check cannot be
// opened or run, "cannot open" remains, and main counts that as damage too.
std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  // Write access lets SQLite recover from the journal a killed process leaves behind. Without the
  // create flag a missing file is an error, not a new empty database that would pass.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

// The acknowledged changes that are missing after the restart.
std::uint64_t CountLost(jobd::client::Connection& connection, std::vector<Ledger>& ledgers) {
  std::uint64_t lost = 0;
  for (Ledger& ledger : ledgers) {
    for (auto& [item, value] : ledger.items) {
      const auto stored = ReadInt(connection, item);
      // The daemon may have stored the write although its reply never arrived. The new value then
      // becomes the expected one for later rounds; otherwise the old value must still be there.
      const bool inFlight = ledger.itemInFlight && ledger.itemInFlight->first == item &&
                            stored == ledger.itemInFlight->second;
      if (inFlight) {
        value = *stored;
      } else if (stored != value) {
        ++lost;
      }
    }
    ledger.itemInFlight.reset();
    jobd::client::ObjectInfo info;
    for (const jobd::ObjectId job : ledger.created) {
      // A job whose deletion was under way is still in this set, so its absence is no loss.
      lost += connection.GetObject(job, &info) == 0 || ledger.deleteInFlight == job ? 0 : 1;
    }
    for (const jobd::ObjectId job : ledger.deleted) {
      lost += connection.GetObject(job, &info) != 0 ? 0 : 1;
    }
    // Settles the open deletion for later rounds: a job that is gone moves to deleted and must
    // stay gone, one still present remains in created.
    if (ledger.deleteInFlight) {
      if (connection.GetObject(*ledger.deleteInFlight, &info) != 0) {
        ledger.created.erase(*ledger.deleteInFlight);
        ledger.deleted.insert(*ledger.deleteInFlight);
      }
      ledger.deleteInFlight.reset();
    }
  }
  return lost;
}

// What the dead sessions left looking current: their jobs not finished, and
// the bits set in the device's activity word.
std::uint64_t CountStale(jobd::client::Connection& connection, jobd::ObjectId device,
                         const std::vector<Ledger>& ledgers) {
  std::uint64_t stale = 0;
  for (const Ledger& ledger : ledgers) {
    for (const jobd::ObjectId job : ledger.created) {
      const auto state = ReadInt(connection, jobd::kItemJobState, job);
      stale += state && !jobd::IsFinishedJobState(*state) ? 1 : 0;
    }
  }
  const auto word = ReadInt(connection, kActivityItem, device);
  return stale + (word ? static_cast<std::uint64_t>(std::popcount(*word)) : 1);
}

// The device attached by `holder`'s session, as its driver would after a start.
bool AttachDevice(const kvbench::Daemon& daemon, jobd::client::Connection& holder, jobd::ObjectId& device) {
  const std::array<std::uint8_t, 16> port{1};
  return holder.Open(daemon.Endpoint()) == 0 && holder.Login(jobd::ClientKind::kTool, "") == 0 &&
         holder.AttachDevice(1, port, "Soak MFP", &device) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  kvbench::Daemon daemon;
  jobd::ObjectId device = 0;
  jobd::client::Connection holder;
  if (!kvbench::StartDaemon("jobd-soak", {}, daemon) || !AttachDevice(daemon, holder, device)) {
    std::fprintf(stderr, "kill_soak: the job server cannot be set up.\n");
    kvbench::StopDaemon(daemon);
    return 1;
  }
  std::mt19937 random(12);
  std::vector<Ledger> ledgers(kClients);
  std::uint64_t lost = 0;
  std::uint64_t stale = 0;
  int damaged = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
      clients.emplace_back(Churn, std::cref(daemon), device, client, static_cast<std::uint32_t>(round),
                           std::ref(ledgers[static_cast<std::size_t>(client)]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 200));
    ::kill(daemon.pid, SIGKILL);
    ::waitpid(daemon.pid, nullptr, 0);
    for (std::thread& client : clients) client.join();
    const std::string integrity = IntegrityCheck(daemon.folder + "/data/jobd.db");
    damaged += integrity == "ok" ? 0 : 1;
    jobd::client::Connection checker;
    if (!kvbench::RestartDaemon({}, daemon) || checker.Open(daemon.Endpoint()) != 0 ||
        checker.Login(jobd::ClientKind::kTool, "") != 0 || !AttachDevice(daemon, holder, device)) {
      std::fprintf(stderr, "kill_soak: the job server does not come back in round %d.\n", round + 1);
      kvbench::StopDaemon(daemon);
      return 1;
    }
    const std::uint64_t lostNow = CountLost(checker, ledgers);
    const std::uint64_t staleNow = CountStale(checker, device, ledgers);
    if (lostNow != 0 || staleNow != 0 || integrity != "ok") {
      std::printf("round %d: %llu acknowledged changes lost, %llu things of dead sessions current, "
                  "integrity_check: %s\n",
                  round + 1, static_cast<unsigned long long>(lostNow), static_cast<unsigned long long>(staleNow),
                  integrity.c_str());
    }
    lost += lostNow;
    stale += staleNow;
  }
  std::uint64_t acknowledged = 0;
  for (const Ledger& ledger : ledgers) acknowledged += ledger.acknowledged;
  std::printf("kill soak: %d rounds of SIGKILL under 8 clients, %llu acknowledged changes, %llu lost, "
              "%llu things of dead sessions left current, integrity_check failed in %d rounds\n",
              rounds, static_cast<unsigned long long>(acknowledged), static_cast<unsigned long long>(lost),
              static_cast<unsigned long long>(stale), damaged);
  kvbench::StopDaemon(daemon);
  return lost == 0 && stale == 0 && damaged == 0 ? 0 : 1;
}
