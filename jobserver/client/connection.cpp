// The client connection's transport: connect with a limit, frames out and
// in with a deadline, the handshake and the TCP proof.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "auth/challenge.h"
#include "client/client.h"
#include "protocol/frame.h"
#include "protocol/wire.h"

namespace jobd::client {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A server that asks for more PBKDF2 rounds than this is not believed (it
// would hold the caller for seconds).
constexpr std::uint32_t kMaxIterations = 1000000;

int MillisecondsLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool WaitReady(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

int NewSocket(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// Only this machine is ever a target: literal loopback addresses and "localhost".
bool LoopbackAddress(const std::string& host, sockaddr_storage& address, socklen_t& length, std::uint16_t port) {
  std::memset(&address, 0, sizeof address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  const std::string name = host == "localhost" ? "127.0.0.1" : host;
  if (::inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
    if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) {
      return false;
    }
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1 && IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Connects a non-blocking socket within the deadline. A Unix socket whose
// backlog is full answers EAGAIN: that is retried until the deadline.
bool ConnectBefore(int fd, const sockaddr* address, socklen_t length, SteadyClock::time_point deadline) {
  for (;;) {
    if (::connect(fd, address, length) == 0) {
      return true;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN) {
      if (SteadyClock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (errno != EINPROGRESS || !WaitReady(fd, POLLOUT, deadline)) {
      return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
}

std::string AccountName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "uid:" + std::to_string(::geteuid());
}

// Wipes a secret or key from memory once it is no longer needed.
void Wipe(void* bytes, std::size_t size) { ::explicit_bzero(bytes, size); }

}  // namespace

Connection::~Connection() { Close(); }

Connection::Connection(Connection&& other) noexcept { *this = std::move(other); }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_tcp = other.m_tcp;
    m_options = std::move(other.m_options);
    m_hello = std::exchange(other.m_hello, {});
    m_nextRequest = other.m_nextRequest;
    m_input = std::move(other.m_input);
    other.m_input.clear();
  }
  return *this;
}

void Connection::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  m_fd = -1;
  m_input.clear();
  m_hello = {};
}

std::uint32_t Connection::Fail(std::uint32_t status) {
  Close();
  return status;
}

std::uint32_t Connection::Open(const Endpoint& endpoint, const Options& options) {
  Close();
  m_options = options;
  m_tcp = endpoint.kind == Endpoint::Kind::kTcp;
  std::uint32_t status = Connect(endpoint);
  if (status == 0) {
    status = Handshake();
  }
  if (status == 0 && m_tcp) {
    status = Prove();
  }
  // The secret is needed for the proof only.
  if (m_options.secret) {
    Wipe(m_options.secret->data(), m_options.secret->size());
    m_options.secret.reset();
  }
  return status == 0 ? 0 : Fail(status);
}

std::uint32_t Connection::Connect(const Endpoint& endpoint) {
  const auto deadline = SteadyClock::now() + m_options.connectLimit;
  if (endpoint.kind == Endpoint::Kind::kUnix) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (endpoint.path.empty() || endpoint.path.size() >= sizeof address.sun_path) {
      return kStatusBadEndpoint;
    }
    std::memcpy(address.sun_path, endpoint.path.data(), endpoint.path.size());
    // Whoever else could have put the socket there could read the device's data.
    if (const std::uint32_t status = CheckSocketFolder(endpoint.path); status != 0) {
      return status;
    }
    m_fd = NewSocket(AF_UNIX);
    if (m_fd < 0 || !ConnectBefore(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address, deadline)) {
      return kStatusNoServer;
    }
    return ServerPeerTrusted(m_fd) ? 0 : kStatusServerNotTrusted;
  }
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!LoopbackAddress(endpoint.host, address, length, endpoint.port) || endpoint.port == 0) {
    return kStatusBadEndpoint;
  }
  m_fd = NewSocket(address.ss_family);
  if (m_fd < 0 || !ConnectBefore(m_fd, reinterpret_cast<sockaddr*>(&address), length, deadline)) {
    return kStatusNoServer;
  }
  const int on = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return 0;
}

std::uint32_t Connection::Handshake() {
  std::vector<std::uint8_t> payload;
  WireWriter out(payload);
  out.U32(kHelloMagic);
  out.U16(kProtocolVersion);
  out.U16(kProtocolVersion);
  const Reply reply = Call(Command::kHello, payload);
  if (!reply.Ok()) {
    return reply.status;
  }
  WireReader in(reply.payload);
  HelloInfo hello;
  hello.version = in.U16();
  hello.identityMethod = in.U16();
  hello.frameLimit = in.U32();
  hello.maxRegistrations = in.U32();
  hello.maxQueuedEvents = in.U32();
  hello.maxOpenSets = in.U32();
  hello.sessionId = in.U32();
  if (!in.Ok() || hello.frameLimit < kHeaderRestSize) {
    return kStatusBadReply;
  }
  m_hello = hello;
  return 0;
}

std::uint32_t Connection::Prove() {
  std::optional<std::string> secret = m_options.secret ? m_options.secret : LoadSecret();
  if (!secret || secret->empty()) {
    return kStatusNoSecret;
  }
  const std::string user = m_options.user.empty() ? AccountName() : m_options.user;
  auth::Nonce clientNonce{};
  if (!auth::RandomBytes(clientNonce)) {
    Wipe(secret->data(), secret->size());
    return kStatusNoSecret;
  }
  std::vector<std::uint8_t> payload;
  WireWriter(payload).Text(user);
  WireWriter(payload).Bytes(clientNonce);
  const Reply challenge = Call(Command::kAuthStart, payload);
  auth::Salt salt{};
  auth::Nonce serverNonce{};
  WireReader in(challenge.payload);
  const auto saltBytes = in.Bytes(salt.size());
  const std::uint32_t iterations = in.U32();
  const auto nonceBytes = in.Bytes(serverNonce.size());
  std::uint32_t status = challenge.status;
  if (status == 0 && (!in.Done() || iterations == 0 || iterations > kMaxIterations)) {
    status = kStatusBadReply;
  }
  if (status == 0) {
    std::copy(saltBytes.begin(), saltBytes.end(), salt.begin());
    std::copy(nonceBytes.begin(), nonceBytes.end(), serverNonce.begin());
    const auto message = auth::AuthMessage(user, clientNonce, serverNonce);
    auth::Key proof = auth::ClientProof(*secret, salt, iterations, message);
    auth::Key expected = auth::ExpectedServerSignature(*secret, salt, iterations, message);
    const Reply answer = Call(Command::kAuthProof, proof);
    status = answer.status;
    if (status == 0 && (answer.payload.size() != expected.size() ||
                        !std::equal(expected.begin(), expected.end(), answer.payload.begin()))) {
      status = kStatusServerNotProven;
    }
    Wipe(proof.data(), proof.size());
    Wipe(expected.data(), expected.size());
  }
  Wipe(secret->data(), secret->size());
  return status;
}

Reply Connection::Call(Command command, std::span<const std::uint8_t> payload) {
  return Call(ToWire(command), payload);
}

Reply Connection::Call(std::uint16_t command, std::span<const std::uint8_t> payload) {
  Reply reply;
  if (m_fd < 0) {
    reply.status = kStatusNotConnected;
    return reply;
  }
  const auto deadline = SteadyClock::now() + m_options.callLimit;
  const std::uint32_t requestId = m_nextRequest++;
  if (m_nextRequest == 0) {
    m_nextRequest = 1;  // 0 is the server's own notice
  }
  std::vector<std::uint8_t> frame;
  EncodeFrame(frame, FrameHeader{requestId, command, 0}, payload);
  if (const std::uint32_t status = SendAll(frame, deadline); status != 0) {
    reply.status = Fail(status);
    return reply;
  }
  if (const std::uint32_t status = ReceiveFrame(requestId, deadline, reply); status != 0) {
    reply.payload.clear();
    reply.status = Fail(status);
  }
  return reply;
}

std::uint32_t Connection::SendAll(std::span<const std::uint8_t> bytes, SteadyClock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t now = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (now > 0) {
      sent += static_cast<std::size_t>(now);
      continue;
    }
    if (now < 0 && errno == EINTR) {
      continue;
    }
    if (now < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(m_fd, POLLOUT, deadline)) {
        return kStatusTimedOut;
      }
      continue;
    }
    return kStatusConnectionLost;
  }
  return 0;
}

// Reads until one whole reply frame is buffered. A frame with request id 0
// is the server's notice before it closes (bad frame, handshake required,
// too many sessions): its status is the answer.
std::uint32_t Connection::ReceiveFrame(std::uint32_t requestId, SteadyClock::time_point deadline, Reply& reply) {
  const std::uint32_t limit = m_hello.frameLimit != 0 ? m_hello.frameLimit : kDefaultMaxFrameBody;
  for (;;) {
    const DecodeOutcome outcome = DecodeFrame(m_input, limit, FrameKind::kReply);
    if (outcome.result == DecodeResult::kError) {
      return kStatusBadReply;
    }
    if (outcome.result == DecodeResult::kOk) {
      const auto& frame = outcome.frame;
      if (frame.payload.size() < 4 || (frame.header.requestId != requestId && frame.header.requestId != 0)) {
        return kStatusBadReply;
      }
      reply.status = LoadU32(frame.payload.data());
      reply.payload.assign(frame.payload.begin() + 4, frame.payload.end());
      const bool notice = frame.header.requestId == 0;
      m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(outcome.consumed));
      if (notice) {
        Close();
      }
      return 0;
    }
    std::uint8_t chunk[16384];
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      m_input.insert(m_input.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(m_fd, POLLIN, deadline)) {
        return kStatusTimedOut;
      }
      continue;
    }
    return kStatusConnectionLost;
  }
}

}  // namespace jobd::client
