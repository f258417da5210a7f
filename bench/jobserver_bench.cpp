// Job server figures: the round trip of one device item read (p50/p99),
// through the client library and through one client connection on the local
// socket and over TLS on loopback TCP side by side, requests per second with
// 1, 8 and 64 client connections on either transport, acknowledged
// (durable) writes per second with 1, 8 and 64 clients (each client a thread
// of its own, and again all driven from one thread with epoll, one request
// in flight each, as redis-benchmark drives its clients), the worst round trip
// of a read while another client floods pipelined writes, one poll with
// 1,000 registrations, and one six-item job read. A real kestravon-jobd runs
// on a temporary socket and database for the whole run. For bench/tls_netns.sh
// the environment may say where the clients run: KV_BENCH_TLS_ADDRESS the
// address the daemon's TLS listener takes (default 127.0.0.1),
// KV_BENCH_CLIENT_NETNS a network namespace (its file) the client threads
// connect from, KV_BENCH_CLIENT_CORES the cores they run on ("3" or "2,3"),
// the daemon staying where the program was started. KV_BENCH_BUSY_POLL_US
// gives the daemon its --busy-poll (default: off, as the daemon's own).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_daemon.h"
#include "client/client.h"
#include "client/tls.h"
#include "framework/framework.h"
#include "framework/testing.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "protocol/wire.h"
#include "services/vrn.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
using jobd::client::Connection;

constexpr std::uint32_t kItem = 2001;
constexpr int kRegistrations = 1000;
constexpr UINT WM_BENCH_EVENT = 5000;

constexpr const char* kSecret = "bench secret";

// The daemon and what the benchmarks read.
struct Setup {
  kvbench::Daemon daemon;
  std::string tcpAddress = "127.0.0.1";
  std::uint16_t tcpPort = 0;
  VRNID device = 0;
  VRNID job = 0;
  VRNID user = 0;
};
Setup g_setup;

// A logged-in client on the local socket, or over TLS on loopback TCP (the
// secret proven, the server's key pinned in the run's own file).
std::unique_ptr<Connection> LoggedIn(jobd::ClientKind kind, bool tls = false) {
  auto connection = std::make_unique<Connection>();
  jobd::client::Options options;
  jobd::client::Endpoint endpoint = g_setup.daemon.Endpoint();
  if (tls) {
    endpoint.kind = jobd::client::Endpoint::Kind::kTcp;
    endpoint.host = g_setup.tcpAddress;
    endpoint.port = g_setup.tcpPort;
    options.secret = kSecret;
    options.knownServersFile = g_setup.daemon.folder + "/known_servers";
    options.callLimit = std::chrono::seconds(10);  // the key derivation runs on both sides
  }
  // One login at a time: parallel logins from one source are rationed as
  // attempts at guessing (see the protocol's TCP logins).
  static std::mutex loggingIn;
  const std::lock_guard<std::mutex> lock(loggingIn);
  if (connection->Open(endpoint, options) != 0 || connection->Login(kind, "") != 0) {
    return nullptr;
  }
  connection->SetCallLimit(std::chrono::milliseconds(700));
  return connection;
}

// A loopback port free a moment ago, for the daemon's TCP listener.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// This user's TCP secret, stored by the daemon program while the daemon runs.
bool StoreSecret() {
  const std::string input = g_setup.daemon.folder + "/secret.txt";
  std::ofstream(input) << kSecret << "\n";
  const passwd* account = ::getpwuid(::geteuid());
  std::vector<std::string> arguments{KV_JOBD_BINARY, "--db", g_setup.daemon.folder + "/data/jobd.db", "--set-secret",
                                     account != nullptr ? account->pw_name : "root"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const bool spawned = ::posix_spawn(&pid, KV_JOBD_BINARY, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  return spawned && ::waitpid(pid, &status, 0) == pid && status == 0;
}

bool StartDaemon() {
  g_setup.tcpPort = FreePort();
  std::vector<std::string> options{"--max-sessions", "200", "--max-registrations", "1100", "--max-events", "2048",
                                   "--listen", g_setup.tcpAddress + ":" + std::to_string(g_setup.tcpPort)};
  if (const char* busyPoll = std::getenv("KV_BENCH_BUSY_POLL_US")) {
    options.insert(options.end(), {"--busy-poll", busyPoll});
  }
  return g_setup.tcpPort != 0 && kvbench::StartDaemon("jobd-bench", options, g_setup.daemon) && StoreSecret();
}

// A profile naming the daemon, a device with one item, a job with six
// items (both left standing), and the library logged in as the status server.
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
  // The attachment and the job stand after the tool's session, as they do for kestravon-ctl.
  if (tool->WriteItems(g_setup.device, deviceItem) != 0 || tool->WriteItems(g_setup.job, jobItems) != 0 ||
      tool->LeaveState() != 0) {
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

// One READ_ITEMS round trip on one client connection: argument 0 the local
// socket, 1 TLS over loopback TCP.
void BM_RoundTrip(benchmark::State& state) {
  const auto client = LoggedIn(jobd::ClientKind::kApplication, state.range(0) == 1);
  const jobd::client::ItemRequest entry{kItem, 0, 3, 4};
  std::vector<jobd::client::ItemResult> results;
  std::vector<double> microseconds;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    if (!client || client->ReadItems(g_setup.device, {&entry, 1}, &results) != 0) {
      state.SkipWithError("the read failed");
      break;
    }
    microseconds.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
  }
  state.counters["p50_us"] = Percentile(microseconds, 0.50);
  state.counters["p99_us"] = Percentile(microseconds, 0.99);
}
BENCHMARK(BM_RoundTrip)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime();

// READ_ITEMS of one item, each benchmark thread on its own client connection:
// argument 0 the local socket, 1 TLS over loopback TCP.
void BM_RequestsPerSecond(benchmark::State& state) {
  const auto client = LoggedIn(jobd::ClientKind::kApplication, state.range(0) == 1);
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
BENCHMARK(BM_RequestsPerSecond)->ArgName("tls")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// WRITE_ITEMS of one 32-bit item (each thread its own item) on its own client
// connection: each write is acknowledged only once it is durable.
void BM_DurableWrites(benchmark::State& state) {
  const auto client = LoggedIn(jobd::ClientKind::kTool);
  const auto item = static_cast<std::uint32_t>(kItem + 100 + state.thread_index());
  std::uint8_t value = 0;
  for (auto _ : state) {
    const jobd::client::ItemWrite write{item, 0, 3, 4, {++value, 0, 0, 0}};
    if (!client || client->WriteItems(g_setup.device, {&write, 1}) != 0) {
      state.SkipWithError("the write failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DurableWrites)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

// The event-loop clients, driven as redis-benchmark drives its own: every
// connection from this one thread with epoll, each with one request in
// flight (no pipelining). The connections stay open across the runs of one
// benchmark (Google Benchmark calls it again with more iterations), so that
// only the first run pays for the logins.
struct LoopClient {
  std::unique_ptr<Connection> connection;
  std::vector<std::uint8_t> request;  // one whole frame, sent again and again
  std::size_t sent = 0;
  bool inFlight = false;
  std::uint32_t watched = EPOLLIN;
  std::vector<std::uint8_t> input;
  SteadyClock::time_point start;
};

constexpr std::uint32_t kLoopRequestId = 0x10000;

class LoopClients {
 public:
  // The `count` connections for this kind of request (made anew when the
  // kind changed); false when one could not log in.
  bool Prepare(bool tls, int count, bool writes) {
    const auto key = std::make_tuple(tls, count, writes);
    if (key == m_key && !m_clients.empty()) return true;
    Clear();
    m_key = key;
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (int index = 0; index < count; ++index) {
      LoopClient& client = m_clients.emplace_back();
      client.connection = LoggedIn(writes ? jobd::ClientKind::kTool : jobd::ClientKind::kApplication, tls);
      if (!client.connection) return false;
      std::vector<std::uint8_t> payload;
      jobd::WireWriter writer(payload);
      writer.U32(g_setup.device);
      writer.U16(1);
      writer.U32(writes ? kItem + 200 + static_cast<std::uint32_t>(index) : kItem);
      writer.U32(0);
      writer.U8(3);
      writer.U8(0);
      writer.U16(4);
      if (writes) {
        writer.U16(4);
        writer.U32(0);
      }
      jobd::EncodeFrame(client.request,
                        jobd::FrameHeader{kLoopRequestId,
                                          jobd::ToWire(writes ? jobd::Command::kWriteItems : jobd::Command::kReadItems),
                                          0},
                        payload);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = static_cast<std::uint32_t>(index);
      if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, client.connection->Descriptor(), &event) != 0) return false;
    }
    return true;
  }

  void Clear() {
    m_clients.clear();
    if (m_epoll >= 0) ::close(m_epoll);
    m_epoll = -1;
    m_key = {};
  }

  // Puts every connection's request in flight.
  bool StartAll() {
    for (LoopClient& client : m_clients) {
      if (!client.inFlight && !Start(client)) return false;
    }
    return true;
  }

  // One epoll_wait and what it reported: each reply completed counts, and
  // with `again` its connection's next request goes out. False on a failed
  // connection, a wrong reply, or a second without any reply.
  bool Pass(bool again) {
    epoll_event events[64];
    const int ready = ::epoll_wait(m_epoll, events, 64, 1000);
    if (ready <= 0) return ready < 0 && errno == EINTR;
    for (int at = 0; at < ready; ++at) {
      LoopClient& client = m_clients[events[at].data.u32];
      if (client.sent < client.request.size() ? !Send(client) : !Receive(client, again)) return false;
    }
    return true;
  }

  // Waits for the replies still in flight, sending nothing more.
  bool Drain() {
    while (std::any_of(m_clients.begin(), m_clients.end(), [](const LoopClient& client) { return client.inFlight; })) {
      if (!Pass(false)) return false;
    }
    return true;
  }

  std::int64_t completed = 0;
  std::vector<double> microseconds;

 private:
  bool Start(LoopClient& client) {
    if (std::get<2>(m_key)) ++client.request[client.request.size() - 4];  // each write changes the item
    client.sent = 0;
    client.inFlight = true;
    client.start = SteadyClock::now();
    return Send(client);
  }

  // Sends what is left of the request; waits for the socket to take more
  // when it must (over TLS also to read, when TLS says so).
  bool Send(LoopClient& client) {
    while (client.sent < client.request.size()) {
      short wait = POLLOUT;
      const std::uint8_t* bytes = client.request.data() + client.sent;
      const std::size_t size = client.request.size() - client.sent;
      const int fd = client.connection->Descriptor();
      auto* tls = client.connection->Tls();
      const ssize_t now = tls ? tls->Send(bytes, size, wait) : ::send(fd, bytes, size, MSG_NOSIGNAL);
      if (now > 0) {
        client.sent += static_cast<std::size_t>(now);
      } else if (now < 0 && (errno == EAGAIN || errno == EINTR)) {
        return Watch(client, wait == POLLIN ? EPOLLIN : EPOLLOUT);
      } else {
        return false;
      }
    }
    return Watch(client, EPOLLIN);
  }

  // Reads once (again while TLS holds bytes it read already); a whole reply
  // ends the request.
  bool Receive(LoopClient& client, bool again) {
    auto* tls = client.connection->Tls();
    do {
      std::uint8_t chunk[4096];
      short wait = POLLIN;
      const ssize_t got = tls ? tls->Receive(chunk, sizeof chunk, wait)
                              : ::recv(client.connection->Descriptor(), chunk, sizeof chunk, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return Watch(client, wait == POLLOUT ? EPOLLOUT : EPOLLIN);
      }
      if (got <= 0) return false;
      client.input.insert(client.input.end(), chunk, chunk + got);
      const jobd::DecodeOutcome outcome =
          jobd::DecodeFrame(client.input, jobd::kDefaultMaxFrameBody, jobd::FrameKind::kReply);
      if (outcome.result == jobd::DecodeResult::kError) return false;
      if (outcome.result == jobd::DecodeResult::kOk) {
        const auto& frame = outcome.frame;
        if (!client.inFlight || frame.header.requestId != kLoopRequestId || frame.payload.size() < 4 ||
            jobd::LoadU32(frame.payload.data()) != 0 || outcome.consumed != client.input.size()) {
          return false;
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - client.start).count());
        ++completed;
        client.input.clear();
        client.inFlight = false;
        return !again || Start(client);
      }
    } while (tls && tls->HasPending());
    return true;
  }

  bool Watch(LoopClient& client, std::uint32_t events) {
    if (client.watched == events) return true;
    client.watched = events;
    epoll_event event{};
    event.events = events;
    event.data.u32 = static_cast<std::uint32_t>(&client - m_clients.data());
    return ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, client.connection->Descriptor(), &event) == 0;
  }

  std::tuple<bool, int, bool> m_key{};
  std::vector<LoopClient> m_clients;
  int m_epoll = -1;
};
LoopClients g_loopClients;

// Requests per second and round trips of the event-loop clients: READ_ITEMS
// of one item (argument 0 the local socket, 1 TLS over loopback TCP), or an
// acknowledged (durable) WRITE_ITEMS of one 32-bit item, each connection its
// own, on the local socket. One iteration is one epoll_wait pass.
// jobd_cpu_us is the daemon's CPU time (user and system) per request.

// The daemon's CPU time so far, in seconds (clock ticks of /proc).
double DaemonCpuSeconds() {
  std::ifstream stat("/proc/" + std::to_string(g_setup.daemon.pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::strtod(field.c_str(), nullptr);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void EventLoopRun(benchmark::State& state, bool tls, bool writes) {
  const int clients = static_cast<int>(state.range(writes ? 0 : 1));
  if (!g_loopClients.Prepare(tls, clients, writes)) {
    g_loopClients.Clear();
    state.SkipWithError("the clients could not log in");
    return;
  }
  g_loopClients.completed = 0;
  g_loopClients.microseconds.clear();
  const double cpuBefore = DaemonCpuSeconds();
  bool ok = g_loopClients.StartAll();
  for (auto _ : state) {
    if (!ok || !g_loopClients.Pass(true)) {
      ok = false;
      state.SkipWithError("a request failed");
      break;
    }
  }
  state.SetItemsProcessed(g_loopClients.completed);
  state.counters["p50_us"] = Percentile(g_loopClients.microseconds, 0.50);
  state.counters["p99_us"] = Percentile(g_loopClients.microseconds, 0.99);
  state.counters["jobd_cpu_us"] =
      g_loopClients.completed > 0
          ? (DaemonCpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(g_loopClients.completed)
          : 0;
  if (!ok || !g_loopClients.Drain()) g_loopClients.Clear();
}

void BM_EventLoopRequests(benchmark::State& state) { EventLoopRun(state, state.range(0) == 1, false); }
BENCHMARK(BM_EventLoopRequests)
    ->ArgNames({"tls", "clients"})
    ->ArgsProduct({{0, 1}, {1, 8, 64}})
    ->UseRealTime();

void BM_EventLoopWrites(benchmark::State& state) { EventLoopRun(state, false, true); }
BENCHMARK(BM_EventLoopWrites)->ArgName("clients")->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

// A client that pipelines writes as fast as the socket takes them, and
// drains their replies on a thread of its own, until stopped.
class Flooder {
 public:
  bool Start(const std::string& socketPath, VRNID device) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return false;
    }
    std::vector<std::uint8_t> greeting;
    std::vector<std::uint8_t> hello;
    jobd::WireWriter helloWriter(hello);
    helloWriter.U32(jobd::kHelloMagic);
    helloWriter.U16(jobd::kProtocolVersion);
    helloWriter.U16(jobd::kProtocolVersion);
    const std::vector<std::uint8_t> login{3, 0, 0, 0};
    jobd::EncodeFrame(greeting, jobd::FrameHeader{1, jobd::ToWire(jobd::Command::kHello), 0}, hello);
    jobd::EncodeFrame(greeting, jobd::FrameHeader{2, jobd::ToWire(jobd::Command::kLogin), 0}, login);
    SendAll(greeting);
    std::vector<std::uint8_t> payload;
    jobd::WireWriter writer(payload);
    writer.U32(device);
    writer.U16(1);
    writer.U32(kItem + 99);
    writer.U32(0);
    writer.U8(3);
    writer.U8(0);
    writer.U16(4);
    writer.U16(4);
    writer.U32(7);
    for (std::uint32_t request = 3; request < 3 + 256; ++request) {
      jobd::EncodeFrame(m_batch, jobd::FrameHeader{request, jobd::ToWire(jobd::Command::kWriteItems), 0}, payload);
    }
    m_drain = std::thread([this] {
      std::uint8_t sink[65536];
      while (::recv(m_fd, sink, sizeof sink, 0) > 0) {
      }
    });
    m_send = std::thread([this] {
      while (!m_stop && SendAll(m_batch)) {
      }
    });
    return true;
  }
  ~Flooder() {
    m_stop = true;
    if (m_fd >= 0) {
      ::shutdown(m_fd, SHUT_RDWR);
    }
    if (m_send.joinable()) m_send.join();
    if (m_drain.joinable()) m_drain.join();
    if (m_fd >= 0) ::close(m_fd);
  }

 private:
  bool SendAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t now = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (now <= 0) return false;
      sent += static_cast<std::size_t>(now);
    }
    return true;
  }

  int m_fd = -1;
  std::vector<std::uint8_t> m_batch;
  std::atomic<bool> m_stop{false};
  std::thread m_send;
  std::thread m_drain;
};

// One device item read while another client floods pipelined writes: its
// worst and 99th-percentile round trips.
void BM_ReadDuringWriteFlood(benchmark::State& state) {
  Flooder flooder;
  const auto reader = LoggedIn(jobd::ClientKind::kApplication);
  if (!reader || !flooder.Start(g_setup.daemon.socket, g_setup.device)) {
    state.SkipWithError("the clients could not connect");
    return;
  }
  const jobd::client::ItemRequest entry{kItem, 0, 3, 4};
  std::vector<jobd::client::ItemResult> results;
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    if (reader->ReadItems(g_setup.device, {&entry, 1}, &results) != 0) {
      state.SkipWithError("the read failed");
      break;
    }
    milliseconds.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
  }
  state.counters["p99_ms"] = Percentile(milliseconds, 0.99);
  state.counters["worst_ms"] = milliseconds.empty() ? 0 : *std::max_element(milliseconds.begin(), milliseconds.end());
}
BENCHMARK(BM_ReadDuringWriteFlood)->Iterations(500)->UseRealTime();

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

// Moves this thread, and so every client thread made after it, to the
// network namespace and the cores the environment names.
bool PlaceClients() {
  if (const char* netns = std::getenv("KV_BENCH_CLIENT_NETNS")) {
    const int fd = ::open(netns, O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
    if (!entered) return false;
  }
  if (const char* cores = std::getenv("KV_BENCH_CLIENT_CORES")) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const char* at = cores; *at != '\0';) {
      char* end = nullptr;
      CPU_SET(static_cast<int>(std::strtol(at, &end, 10)), &set);
      at = *end == ',' ? end + 1 : end;
      if (end == at && *at != '\0') return false;
    }
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  return true;
}

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  if (const char* address = std::getenv("KV_BENCH_TLS_ADDRESS")) {
    g_setup.tcpAddress = address;
  }
  if (!StartDaemon() || !Prepare() || !PlaceClients()) {
    std::fprintf(stderr, "jobserver_bench: the job server could not be set up.\n");
    StopDaemon();
    return 1;
  }
  fwtest::EnsurePlatform();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_loopClients.Clear();
  StopDaemon();
  return 0;
}
