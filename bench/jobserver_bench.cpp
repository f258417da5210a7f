// Job server figures: the round trip of one device item read (p50/p99),
// requests per second with 1, 8 and 64 client connections, one poll with
// 1,000 registrations, and one six-item job read. A real kestravon-jobd runs
// on a temporary socket and database for the whole run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bench_daemon.h"
#include "client/client.h"
#include "framework/framework.h"
#include "framework/testing.h"
#include "services/vrn.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using jobd::client::Connection;

constexpr std::uint32_t kItem = 2001;
constexpr int kRegistrations = 1000;
constexpr UINT WM_BENCH_EVENT = 5000;

// The daemon and what the benchmarks read.
struct Setup {
  kvbench::Daemon daemon;
  VRNID device = 0;
  VRNID job = 0;
  VRNID user = 0;
};
Setup g_setup;

std::unique_ptr<Connection> LoggedIn(jobd::ClientKind kind) {
  auto connection = std::make_unique<Connection>();
  if (connection->Open(g_setup.daemon.Endpoint()) != 0 || connection->Login(kind, "") != 0) {
    return nullptr;
  }
  return connection;
}

bool StartDaemon() {
  return kvbench::StartDaemon("jobd-bench", {"--max-sessions", "128", "--max-registrations", "1100", "--max-events", "2048"},
                              g_setup.daemon);
}

// A profile naming the daemon, a device with one item, a job with six
// items, and the library logged in as the status server.
bool Prepare() {
  const std::string profile = g_setup.daemon.folder + "/kestravon.ini";
  std::ofstream(profile) << "[Kestravon Network Services]\nHost Name=benchhost\n[Kestravon Connections]\nServer1=benchhost,"
                            "Kestravon,unix:"
                         << g_setup.daemon.socket << "\n";
  ::setenv("KESTRAVON_PROFILE", profile.c_str(), 1);
  const auto tool = LoggedIn(jobd::ClientKind::kTool);
  const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  if (!tool || tool->AttachDevice(1, port, "Bench MFP", &g_setup.device) != 0 ||
      tool->CreateObject(jobd::ObjectKind::kJob, g_setup.device, 0, "job", &g_setup.job) != 0) {
    return false;
  }
  const std::vector<jobd::client::ItemWrite> deviceItem{{kItem, 0, 3, 4, {1, 0, 0, 0}}};
  const std::vector<jobd::client::ItemWrite> jobItems{
      {3001, 0, 3, 4, {7, 0, 0, 0}},  {3002, 0, 3, 4, {12, 0, 0, 0}}, {3003, 0, 4, 64, {'R', 'e', 'p', 'o', 'r', 't'}},
      {3004, 0, 2, 2, {2, 0}},        {3005, 0, 3, 4, {0, 0, 0, 0}},  {3006, 0, 5, 8, {1, 2, 3, 4, 5, 6, 7, 8}}};
  if (tool->WriteItems(g_setup.device, deviceItem) != 0 || tool->WriteItems(g_setup.job, jobItems) != 0) {
    return false;
  }
  return VrnInitialize() == 0 && VrnLoginDDS("benchhost", "Kestravon", &g_setup.user, 0, 1) == 0;
}

void StopDaemon() {
  VrnShutdown();
  kvbench::StopDaemon(g_setup.daemon);
}

using kvbench::Percentile;

// One VrnGetDeviceData round trip on the Unix socket, with its latency spread.
void BM_GetDeviceData(benchmark::State& state) {
  std::vector<double> microseconds;
  std::uint32_t value = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    if (VrnGetDeviceData(g_setup.device, kItem, 0, 3, 4, &value) != 0) {
      state.SkipWithError("the read failed");
      break;
    }
    microseconds.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  }
  state.counters["p50_us"] = Percentile(microseconds, 0.50);
  state.counters["p99_us"] = Percentile(microseconds, 0.99);
}
BENCHMARK(BM_GetDeviceData)->UseRealTime();

// READ_ITEMS of one item, each benchmark thread on its own client connection.
void BM_RequestsPerSecond(benchmark::State& state) {
  const auto client = LoggedIn(jobd::ClientKind::kApplication);
  const jobd::client::ItemRequest entry{kItem, 0, 3, 4};
  std::vector<jobd::client::ItemResult> results;
  for (auto _ : state) {
    if (!client || client->ReadItems(g_setup.device, {&entry, 1}, &results) != 0) {
      state.SkipWithError("the read failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestsPerSecond)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// A window that counts the messages a poll delivers.
class CCountingWnd : public CFrameWnd {
  DECLARE_MESSAGE_MAP()

 public:
  long m_nCount = 0;

 private:
  LRESULT OnEvent(WPARAM, LPARAM) {
    ++m_nCount;
    return 0;
  }
};

const MessageMap& CCountingWnd::ClassMessageMap() {
  static const MessageMap map(&CFrameWnd::ClassMessageMap(),
                              {MessageMapOf<CCountingWnd>::OnMessage(WM_BENCH_EVENT, &CCountingWnd::OnEvent)});
  return map;
}

// One poll with 1,000 registrations on the device: with nothing pending
// (range 0), and delivering one event to each of them (range 1).
void BM_Poll1000Registrations(benchmark::State& state) {
  const bool pending = state.range(0) != 0;
  auto* window = new CCountingWnd;
  window->Create(nullptr, "", WS_OVERLAPPED, CRect(0, 0, 100, 40));
  std::vector<VRNID> registrations(kRegistrations);
  for (VRNID& registration : registrations) {
    VrnRegisterEventMsg(g_setup.device, 1, 0, &registration, window->GetSafeHwnd(), WM_BENCH_EVENT);
  }
  VrnPollEvents();
  const auto tool = LoggedIn(jobd::ClientKind::kTool);
  std::uint8_t value = 0;
  for (auto _ : state) {
    if (pending) {
      state.PauseTiming();
      const jobd::client::ItemWrite write{kItem, 0, 3, 4, {++value, 0, 0, 0}};
      tool->WriteItems(g_setup.device, {&write, 1});
      state.ResumeTiming();
    }
    VrnPollEvents();
  }
  state.counters["messages_per_poll"] =
      benchmark::Counter(static_cast<double>(window->m_nCount), benchmark::Counter::kAvgIterations);
  for (const VRNID registration : registrations) {
    VrnUnregisterEvent(registration);
  }
  window->DestroyWindow();
}
BENCHMARK(BM_Poll1000Registrations)->Arg(0)->Arg(1)->UseRealTime();

// One VrnOpenJobAndRead of the six items a job monitor reads.
void BM_OpenJobAndRead(benchmark::State& state) {
  std::uint32_t page = 0;
  std::uint32_t pages = 0;
  char name[64] = {};
  std::uint16_t jobState = 0;
  std::uint32_t status = 0;
  std::uint8_t extra[8] = {};
  JobItemRequest list[] = {{3001, 0, 3, 0, 4, 0, 0, &page},        {3002, 0, 3, 0, 4, 0, 0, &pages},
                           {3003, 0, 4, 0, 64, 0, 0, name},         {3004, 0, 2, 0, 2, 0, 0, &jobState},
                           {3005, 0, 3, 0, 4, 0, 0, &status},       {3006, 0, 5, 0, 8, 0, 0, extra},
                           {}};
  for (auto _ : state) {
    if (VrnOpenJobAndRead(g_setup.job, list) != 0) {
      state.SkipWithError("the read failed");
      break;
    }
  }
}
BENCHMARK(BM_OpenJobAndRead)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  if (!StartDaemon() || !Prepare()) {
    std::fprintf(stderr, "jobserver_bench: the job server could not be set up.\n");
    StopDaemon();
    return 1;
  }
  fwtest::EnsurePlatform();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopDaemon();
  return 0;
}
