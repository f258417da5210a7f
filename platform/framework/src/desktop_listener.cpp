// The receiving side of the desktop registry.
#include "desktop_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "desktop.h"
#include "desktop_wire.h"

namespace kfw::desktop {
namespace {

// Bounds on what peers can make us hold or do per wake-up.
constexpr std::size_t kMaxConnections = 64;
constexpr int kMaxAcceptsPerWake = 64;
constexpr int kMaxRecordsPerWake = 64;

struct Listener {
  int fd = -1;
  QSocketNotifier* notifier = nullptr;
  std::map<int, QSocketNotifier*> connections;  // by descriptor
  std::function<bool(HWND)> isOurs;
};

Listener& State() {
  static Listener* listener = new Listener;
  return *listener;
}

bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == geteuid();
}

// Called from the connection's own notifier: its deletion waits for the loop.
void CloseConnection(int fd) {
  auto it = State().connections.find(fd);
  if (it == State().connections.end()) return;
  it->second->setEnabled(false);
  it->second->deleteLater();
  State().connections.erase(it);
  close(fd);
}

// Reads what the peer sent so far into `got`; closes the connection at its
// end or at a malformed record (the records before it still count).
void ReadConnection(int fd, std::vector<WireRecord>& got) {
  for (int i = 0; i < kMaxRecordsPerWake; ++i) {
    unsigned char buf[sizeof(WireRecord) + 1];  // one more byte tells a longer record
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    auto record = n > 0 ? DecodeWireRecord(buf, static_cast<std::size_t>(n)) : std::nullopt;
    if (!record) {
      CloseConnection(fd);
      return;
    }
    got.push_back(*record);
  }
}

// Runs after all reading is done: the window core may run nested loops that
// come back here.
void Deliver(const std::vector<WireRecord>& records) {
  for (const WireRecord& r : records) {
    if (!State().isOurs || !State().isOurs(r.window)) continue;
    switch (static_cast<WireKind>(r.kind)) {
      case WireKind::Post:
        DeliverPostedMessage(r.window, r.message, static_cast<WPARAM>(r.wParam), static_cast<LPARAM>(r.lParam));
        break;
      case WireKind::Show:
        DeliverShowRequest(r.window, r.showCmd);
        break;
      case WireKind::Foreground:
        DeliverForegroundRequest(r.window);
        break;
    }
  }
}

void OnConnectionReadable(int fd) {
  std::vector<WireRecord> got;
  ReadConnection(fd, got);
  Deliver(got);
}

void OnListenerReadable() {
  std::vector<WireRecord> got;
  for (int i = 0; i < kMaxAcceptsPerWake; ++i) {
    int fd = accept4(State().fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;  // nothing more now; a lasting failure shows up on the next wake
    if (!SameUser(fd) || State().connections.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [fd] { OnConnectionReadable(fd); });
    State().connections[fd] = notifier;
    ReadConnection(fd, got);
  }
  Deliver(got);
}

}  // namespace

void StartListener(int fd, std::function<bool(HWND)> isOurs) {
  StopListener();
  Listener& l = State();
  l.fd = fd;
  l.isOurs = std::move(isOurs);
  l.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(l.notifier, &QSocketNotifier::activated, [] { OnListenerReadable(); });
}

void StopListener() {
  Listener& l = State();
  for (auto& [fd, notifier] : l.connections) {
    delete notifier;
    close(fd);
  }
  l.connections.clear();
  delete l.notifier;
  l.notifier = nullptr;
  if (l.fd >= 0) close(l.fd);
  l.fd = -1;
  l.isOurs = nullptr;
}

}  // namespace kfw::desktop
