// Device status figures against a real kestravon-jobd: one refresh decision
// (device reads through the client library: round trips and time, p50/p99)
// for an idle device, a printing device and one with two open cassettes, and
// one job monitor pass (one five-item job read); and the connection list
// read from a full profile.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_daemon.h"
#include "client/client.h"
#include "jobs/device_data.h"
#include "jobs/job_monitors.h"
#include "lanvo/connections.h"
#include "services/vrn.h"
#include "status/status_model.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Setup {
  kvbench::Daemon daemon;
  jobd::ObjectId device = 0;
  jobd::ObjectId job = 0;
};
Setup g_setup;

jobd::client::Endpoint Endpoint() { return g_setup.daemon.Endpoint(); }

std::vector<std::uint8_t> Int32(std::int32_t value) {
  const auto raw = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw >> 16),
          static_cast<std::uint8_t>(raw >> 24)};
}

// A device of model 11 with a five-page print job, and the library logged
// in as the status server.
bool Prepare() {
  const std::string profile = g_setup.daemon.folder + "/kestravon.ini";
  std::ofstream(profile) << "[Kestravon Connections]\nServer1=benchhost,Kestravon,unix:" << g_setup.daemon.socket << "\n";
  ::setenv("KESTRAVON_PROFILE", profile.c_str(), 1);
  jobd::client::Connection tool;
  const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  if (tool.Open(Endpoint()) != 0 || tool.Login(jobd::ClientKind::kTool, "") != 0 ||
      tool.AttachDevice(11, port, "Bench R200", &g_setup.device) != 0 ||
      tool.CreateObject(jobd::ObjectKind::kJob, g_setup.device, 0, "Quarterly", &g_setup.job) != 0) {
    return false;
  }
  const std::vector<jobd::client::ItemWrite> jobItems{
      {JD_STATE.nItem, 0, ITEM_INT32, 4, Int32(3)},
      {JD_STATUS.nItem, 0, ITEM_INT32, 4, Int32(0)},
      {JD_TOTAL_PAGES.nItem, 0, ITEM_INT32, 4, Int32(5)},
      {JD_PAGE.nItem, 0, ITEM_INT32, 4, Int32(2)},
      {JD_NAME.nItem, 0, ITEM_TEXT, JD_NAME.nSize, {'Q', 'u', 'a', 'r', 't', 'e', 'r', 'l', 'y'}}};
  if (tool.WriteItems(g_setup.job, jobItems) != 0) return false;
  VRNID user = 0;
  return VrnInitialize() == 0 && VrnLoginDDS("benchhost", "Kestravon", &user, 0, 1) == 0;
}

// Device items as one of the cases needs them.
bool ShowDevice(std::int32_t activity, bool cassettesOpen) {
  jobd::client::Connection tool;
  if (tool.Open(Endpoint()) != 0 || tool.Login(jobd::ClientKind::kTool, "") != 0) return false;
  std::vector<jobd::client::ItemWrite> items{
      {DD_MODEL.nItem, 0, ITEM_INT32, 4, Int32(11)},
      {DD_ACTIVITY.nItem, 0, ITEM_INT32, 4, Int32(activity)},
      {DD_PRINT_JOB_1.nItem, 0, ITEM_INT32, 4, Int32(static_cast<std::int32_t>(g_setup.job))}};
  for (std::uint32_t instance = 0; instance < 2; ++instance) {
    items.push_back({DD_CASSETTE_STATE.nItem, instance, ITEM_INT32, 4, Int32(cassettesOpen ? 3 : 0)});
  }
  return tool.WriteItems(g_setup.device, items) == 0;
}

// Counts the device reads a decision makes (each one a round trip; the
// cassette list one for the set, one per attribute and one per state, and
// one for the release).
class CountingItems final : public DeviceItems {
 public:
  explicit CountingItems(VRNID device) : m_items(device) {}
  std::optional<std::int32_t> Read(const DataItem& item) override {
    ++m_nRoundTrips;
    return m_items.Read(item);
  }
  std::optional<std::vector<CassetteReading>> ReadCassettes() override {
    auto cassettes = m_items.ReadCassettes();
    m_nRoundTrips += 2 + (cassettes ? 2 * static_cast<int>(cassettes->size()) : 0);
    return cassettes;
  }
  int m_nRoundTrips = 0;

 private:
  VrnDeviceItems m_items;
};

using kvbench::Percentile;

// Arg: 0 idle, 1 printing, 2 idle with two open cassettes.
void BM_RefreshDecision(benchmark::State& state) {
  const bool printing = state.range(0) == 1;
  if (!ShowDevice(printing ? 0x01 : 0, state.range(0) == 2)) {
    state.SkipWithError("the device could not be set up");
    return;
  }
  const DeviceFacts facts{TRUE, 11, JOBKIND_PRINT};
  std::vector<double> microseconds;
  int roundTrips = 0;
  for (auto _ : state) {
    CountingItems items(g_setup.device);
    const auto start = SteadyClock::now();
    benchmark::DoNotOptimize(DecideDeviceStatus(facts, items));
    microseconds.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    roundTrips = items.m_nRoundTrips;
  }
  state.counters["round_trips"] = roundTrips;
  state.counters["p50_us"] = Percentile(microseconds, 0.50);
  state.counters["p99_us"] = Percentile(microseconds, 0.99);
}
BENCHMARK(BM_RefreshDecision)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// One pass of the print monitor: one job read with all its items.
void BM_MonitorPass(benchmark::State& state) {
  std::vector<double> microseconds;
  for (auto _ : state) {
    JobReading reading;
    const auto start = SteadyClock::now();
    if (!ReadPrintJob(g_setup.job, reading)) {
      state.SkipWithError("the job read failed");
      break;
    }
    microseconds.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  }
  state.counters["p50_us"] = Percentile(microseconds, 0.50);
  state.counters["p99_us"] = Percentile(microseconds, 0.99);
}
BENCHMARK(BM_MonitorPass)->UseRealTime();

// Choosing a server: the connection list (1024 entries) from a profile of
// 1 MiB, the profile's size limit.
void BM_ConnectionList(benchmark::State& state) {
  const std::string full = g_setup.daemon.folder + "/full.ini";
  {
    std::ofstream file(full);
    file << "[Kestravon Connections]\n";
    for (int number = 1; number <= 1024; ++number) {
      file << "Server" << number << " = host" << number << ",Kestravon,unix:/tmp/" << number << ".sock\n";
    }
    file << "[Padding]\n";
    for (int number = 0; file.tellp() < (1 << 20) - 100; ++number) {
      file << "Key" << number << " = " << std::string(60, 'x') << "\n";
    }
  }
  const std::string previous = std::getenv("KESTRAVON_PROFILE");
  ::setenv("KESTRAVON_PROFILE", full.c_str(), 1);
  for (auto _ : state) {
    if (lanvo::ReadConnections().size() != 1024) {
      state.SkipWithError("the connection list is incomplete");
      break;
    }
  }
  ::setenv("KESTRAVON_PROFILE", previous.c_str(), 1);
}
BENCHMARK(BM_ConnectionList)->Unit(benchmark::kMillisecond)->UseRealTime();

void StopDaemon() {
  VrnShutdown();
  kvbench::StopDaemon(g_setup.daemon);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  if (!kvbench::StartDaemon("status-bench", {}, g_setup.daemon) || !Prepare()) {
    std::fprintf(stderr, "status_bench: the job server could not be set up.\n");
    StopDaemon();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopDaemon();
  return 0;
}
