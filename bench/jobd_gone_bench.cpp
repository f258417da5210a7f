// Figures of a job server that goes away under the status server, with the
// real window (offscreen), its real one-second poll, the real client, driver
// and network libraries and real kestravon-jobd processes; ten rounds each,
// p50 and worst:
// - from the job server's death (SIGKILL) to the notice in the status lines;
// - from its return (it answers again) to the live status (logged in again,
//   device attached, "Idle...  " shown);
// - the shutdown with nothing running, on a server machine whose job server
//   the status server started: from its start to its end (window gone, the
//   job server stopped).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/monitor_wnd.h"
#include "bench_daemon.h"
#include "client/client.h"
#include "framework/testing.h"
#include "res/resources.h"
#include "status/status_record.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kRounds = 10;

std::string g_socket;
std::string g_database;

double MsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

bool Answers() {
  jobd::client::Connection connection;
  jobd::client::Endpoint endpoint;
  endpoint.path = g_socket;
  return connection.Open(endpoint) == 0;
}

pid_t StartJobd() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(KV_JOBD_BINARY, KV_JOBD_BINARY, "--foreground", "--socket", g_socket.c_str(), "--db", g_database.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Runs the real event loop (timers, posted messages) until `done`, at most
// ten seconds; false when it ran out.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    fwtest::Pump(1);
  }
  return true;
}

std::string Line1() {
  std::lock_guard lock(g_statusLock);
  return g_strStatusLine1.str();
}

void Print(const char* what, std::vector<double> samples) {
  if (samples.empty()) {
    std::printf("%-40s no rounds\n", what);
    return;
  }
  const double worst = kvbench::Percentile(samples, 1.0);
  std::printf("%-40s p50 %7.1f ms   worst %7.1f ms   (%zu rounds)\n", what, kvbench::Percentile(samples, 0.5), worst,
              samples.size());
}

void Profile(const char* section, const char* key, const char* value) { WrtProfileString(section, key, value); }

// Death and return of a job server the status server did not start.
void DeathAndReturn(std::vector<double>& notice, std::vector<double>& live) {
  pid_t daemon = StartJobd();
  if (!PumpUntil(Answers)) return;
  Profile("Kestravon Network Services", "Server Installed", "1");
  auto* window = new CMonitorWnd();
  const HWND hwnd = window->GetSafeHwnd();
  if (!PumpUntil([&] { return window->m_bAttached != 0; })) return;
  for (int round = 0; round < kRounds; ++round) {
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    const auto died = SteadyClock::now();
    if (!PumpUntil([&] { return window->m_bServerAway != 0; })) break;
    notice.push_back(MsSince(died));
    daemon = StartJobd();
    while (!Answers()) fwtest::Pump(1);
    const auto back = SteadyClock::now();
    if (!PumpUntil([&] { return !window->m_bServerAway && window->m_bAttached && Line1() == "Idle...  "; })) break;
    live.push_back(MsSince(back));
  }
  if (::IsWindow(hwnd)) window->Shutdown();
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
}

// The shutdown of a server machine whose job server the status server
// started, nothing running.
void QuietShutdowns(std::vector<double>& shutdowns) {
  for (int round = 0; round < kRounds; ++round) {
    auto* window = new CMonitorWnd();
    const HWND hwnd = window->GetSafeHwnd();
    if (!PumpUntil([&] { return !::IsWindow(hwnd) || window->m_bAttached != 0; }) || !::IsWindow(hwnd)) return;
    const auto start = SteadyClock::now();
    window->Shutdown();
    shutdowns.push_back(MsSince(start));
    fwtest::Pump(20);
  }
}

}  // namespace

int main() {
  char pattern[] = "/tmp/kv-bench-gone-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  g_socket = folder + "/run/jobd.sock";
  g_database = folder + "/data/jobd.db";
  std::filesystem::create_directories(folder + "/xdg");
  std::filesystem::permissions(folder + "/xdg", std::filesystem::perms::owner_all);
  ::setenv("KESTRAVON_PROFILE", (folder + "/kestravon.ini").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (folder + "/xdg").c_str(), 1);
  ::setenv("KESTRAVON_JOBD", KV_JOBD_BINARY, 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Profile("Kestravon Job Server", "Socket", g_socket.c_str());
  Profile("Kestravon Job Server", "Database", g_database.c_str());
  Profile("Kestravon Device", "Model", "11");
  Profile("Kestravon Device", "Name", "Bench R200");
  fwtest::EnsurePlatform();
  RegisterResources(KestravonResources());
  fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDOK); });

  std::vector<double> notice;
  std::vector<double> live;
  std::vector<double> shutdowns;
  DeathAndReturn(notice, live);
  QuietShutdowns(shutdowns);
  Print("job server death to notice", notice);
  Print("job server return to live status", live);
  Print("shutdown with nothing running", shutdowns);
  std::filesystem::remove_all(folder);
  return notice.size() == kRounds && live.size() == kRounds && shutdowns.size() == kRounds ? 0 : 1;
}
