// The client connection's transport: connect with a limit, TLS and the
// server's pinned key over TCP, frames out and in with a deadline, the
// handshake and the TCP proof.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "auth/challenge.h"
#include "client/client.h"
#include "client/known_servers.h"
#include "client/tls.h"
#include "protocol/frame.h"
#include "protocol/wire.h"

namespace jobd::client {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A server that asks for more PBKDF2 rounds than this is not believed (it
// would hold the caller for seconds).
constexpr std::uint32_t kMaxIterations = 1000000;

// Rounds down and stops at 0: with 0.9 ms left it gives 0, so poll looks once without waiting. It
// must not go negative, because poll takes a negative timeout as no limit.
int MillisecondsLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool WaitReady(int fd, short events, SteadyClock::time_point deadline) {
  // The time left is worked out anew on each turn, so signals that interrupt poll do not stretch
  // the wait. Any returned event counts as ready, an error or hang-up too; the caller's next
  // socket call then reports what happened.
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

// Every socket is non-blocking, so waiting happens in WaitReady, where the deadline applies, and
// close-on-exec keeps it out of programs this process starts.
int NewSocket(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// What a name lookup found: shared between the caller and the lookup's
// thread, which may outlive the caller's wait.
struct Lookup {
  // Guards the fields below. The thread that looks up writes them once, `done` last, and the
  // waiting caller reads them under the same lock.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int error = 0;
  std::vector<sockaddr_storage> addresses;
};

// Runs one getaddrinfo and publishes the outcome in `lookup`. The resolver works on local
// variables and the mutex is taken only to hand over the result, so a caller waiting with a
// deadline is not held up by a slow name service.
void LookUp(const std::string& host, std::uint16_t port, int flags, Lookup& lookup) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port goes in as a number, so no service name is looked up and each address comes back with
  // its port already filled in.
  hints.ai_flags = flags | AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  std::vector<sockaddr_storage> addresses;
  // The list is walked only on success. Each address is copied into storage large enough for
  // either IP family, because the list is freed below.
  for (const addrinfo* at = error == 0 ? found : nullptr; at != nullptr; at = at->ai_next) {
    if (at->ai_addrlen <= sizeof(sockaddr_storage)) {
      sockaddr_storage address{};
      std::memcpy(&address, at->ai_addr, at->ai_addrlen);
      addresses.push_back(address);
    }
  }
  if (found != nullptr) {
    ::freeaddrinfo(found);
  }
  const std::lock_guard lock(lookup.mutex);
  lookup.error = error;
  lookup.addresses = std::move(addresses);
  lookup.done = true;
  lookup.finished.notify_all();
}

// The addresses of `host` (a name or a literal address), in the order the
// resolver gives; empty with `problem` when it has none by the deadline. A
// name is looked up on a thread of its own, so that a name service that does
// not answer holds the caller no longer than the deadline; that thread ends
// when the resolver gives up, and its answer is dropped.
std::vector<sockaddr_storage> Resolve(const std::string& host, std::uint16_t port, SteadyClock::time_point deadline,
                                      std::string& problem) {
  // A literal address is tried first, on the caller's own thread: AI_NUMERICHOST rules out a query
  // to a name service, so this cannot hang on one.
  auto lookup = std::make_shared<Lookup>();
  LookUp(host, port, AI_NUMERICHOST, *lookup);
  if (lookup->error != 0) {
    // A fresh Lookup is needed, since the first one already has `done` set: the wait below would
    // end at once with the failure of the literal attempt.
    lookup = std::make_shared<Lookup>();
    try {
      // The thread is detached and may run on after Resolve has returned, so it holds its own
      // copies of the host and port and a share of the Lookup, not references to the caller's.
      std::thread([lookup, host, port] { LookUp(host, port, 0, *lookup); }).detach();
    } catch (const std::system_error&) {
      LookUp(host, port, 0, *lookup);
    }
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
    problem = "the host " + host + " could not be looked up in time (the name service does not answer)";
    return {};
  }
  if (lookup->addresses.empty()) {
    problem = "the host " + host + " is not known (" +
              (lookup->error != 0 ? ::gai_strerror(lookup->error) : "no address") + ")";
  }
  return lookup->addresses;
}

// The storage is larger than the address in it, while connect is to be given the length that
// belongs to the family.
socklen_t AddressLength(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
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
    // EINPROGRESS means that the attempt goes on in the background; the socket turns writable when
    // it ends, well or badly.
    if (errno != EINPROGRESS || !WaitReady(fd, POLLOUT, deadline)) {
      return false;
    }
    // Writable alone does not mean connected: a refused connection also ends the wait. SO_ERROR
    // holds the real outcome, 0 for success.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
}

// Uses the effective user id. An account without an entry still gets a usable name, for example
// "uid:1000".
std::string AccountName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "uid:" + std::to_string(::geteuid());
}

// Wipes a secret or key from memory once it is no longer needed.
void Wipe(void* bytes, std::size_t size) { ::explicit_bzero(bytes, size); }

}  // namespace

// Defined here and not in the header because the unique_ptr member needs the whole TlsClient type,
// which the header only declares.
Connection::Connection() = default;

Connection::~Connection() { Close(); }

// The new object starts closed through its member defaults, so the Close inside the assignment
// finds nothing to release.
Connection::Connection(Connection&& other) noexcept { *this = std::move(other); }

Connection& Connection::operator=(Connection&& other) noexcept {
  // Moving onto itself must be skipped, as Close would end the very connection that is to be kept.
  if (this != &other) {
    Close();
    // The source gives up the descriptor, so its destructor cannot close it under the new owner.
    // The TLS session, request counter and buffered input go along, since they belong to this one
    // stream.
    m_fd = std::exchange(other.m_fd, -1);
    m_tcp = other.m_tcp;
    m_tls = std::move(other.m_tls);
    m_problem = std::move(other.m_problem);
    m_options = std::move(other.m_options);
    m_hello = std::exchange(other.m_hello, {});
    m_nextRequest = other.m_nextRequest;
    m_input = std::move(other.m_input);
    other.m_input.clear();
  }
  return *this;
}

// May be called repeatedly. The TLS session goes before the descriptor it runs on. Clearing the
// input and the HELLO data keeps leftover bytes and the old frame limit out of the next
// connection; m_problem stays, so the explanation survives Fail.
void Connection::Close() {
  m_tls.reset();
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  m_fd = -1;
  m_input.clear();
  m_hello = {};
}

// The server sends nothing between requests (nor session tickets over TLS):
// anything to read, or the end, means the session is over.
bool Connection::PeerClosed() const {
  if (m_fd < 0) {
    return true;
  }
  // Bytes TLS read ahead from the socket count as much as the socket's own.
  if (m_tls && m_tls->HasPending()) {
    return true;
  }
  pollfd entry{m_fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) != 0;
}

std::uint32_t Connection::Fail(std::uint32_t status) {
  Close();
  return status;
}

std::uint32_t Connection::Open(const Endpoint& endpoint, const Options& options) {
  Close();
  m_options = options;
  m_problem.clear();
  m_tcp = endpoint.kind == Endpoint::Kind::kTcp;
  std::uint32_t status = Connect(endpoint);
  if (status == 0 && m_tcp) {
    status = StartTls(endpoint);
  }
  if (status == 0) {
    status = Handshake();
  }
  if (status == 0 && m_tcp && m_hello.version < kProtocolVersion) {
    m_problem = "the job server at " + KnownServerName(endpoint) + " speaks protocol " +
                std::to_string(m_hello.version) +
                ", whose logins are not bound to their TLS channel, so they could be relayed; update kestravon-jobd "
                "there";
    status = kStatusServerTooOld;
  }
  if (status == 0 && m_tcp) {
    status = Prove();
    ExplainProof(endpoint, status);
  }
  // The secret is needed for the proof only.
  if (m_options.secret) {
    Wipe(m_options.secret->data(), m_options.secret->size());
    m_options.secret.reset();
  }
  return status == 0 ? 0 : Fail(status);
}

std::uint32_t Connection::FetchServerKey(const Endpoint& endpoint, const Options& options, std::string* fingerprint) {
  Close();
  m_options = options;
  m_problem.clear();
  if (endpoint.kind != Endpoint::Kind::kTcp) {
    return kStatusBadEndpoint;
  }
  std::uint32_t status = Connect(endpoint);
  if (status == 0) {
    m_tls = TlsClient::Handshake(m_fd, SteadyClock::now() + m_options.callLimit, status);
  }
  // The fingerprint must be read before Close, which destroys the TLS session.
  if (status == 0 && fingerprint != nullptr) {
    *fingerprint = m_tls->Fingerprint();
  }
  Close();
  return status;
}

std::uint32_t Connection::Connect(const Endpoint& endpoint) {
  // One deadline covers the whole connect step, over TCP the name lookup and all address attempts
  // together.
  const auto deadline = SteadyClock::now() + m_options.connectLimit;
  if (endpoint.kind == Endpoint::Kind::kUnix) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path so that a zero remains after it: with Linux's 108
    // bytes, 107 is the longest accepted.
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
    // The folder check comes before connecting; this one needs a connected socket, as it asks who
    // is at the other end. Both come before the first byte is sent.
    return ServerPeerTrusted(m_fd) ? 0 : kStatusServerNotTrusted;
  }
  return ConnectTcp(endpoint, deadline);
}

// Tries the host's addresses in turn until one answers, all within the deadline.
std::uint32_t Connection::ConnectTcp(const Endpoint& endpoint, SteadyClock::time_point deadline) {
  if (endpoint.host.empty() || endpoint.port == 0) {
    return kStatusBadEndpoint;
  }
  for (const sockaddr_storage& address : Resolve(endpoint.host, endpoint.port, deadline, m_problem)) {
    m_fd = NewSocket(address.ss_family);
    const auto* target = reinterpret_cast<const sockaddr*>(&address);
    if (m_fd >= 0 && ConnectBefore(m_fd, target, AddressLength(address), deadline)) {
      // Requests are small and each waits for its reply, so Nagle's algorithm could only add
      // delay. A failure here costs speed, not correctness, and is ignored.
      const int on = 1;
      ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return 0;
    }
    // A socket whose connect failed is not reused: the next address, perhaps of another family,
    // gets a new one.
    Close();
    if (SteadyClock::now() >= deadline) {
      break;
    }
  }
  return kStatusNoServer;
}

std::uint32_t Connection::StartTls(const Endpoint& endpoint) {
  std::uint32_t status = 0;
  // The TLS handshake has its own callLimit, counted from here and not from what the connect step
  // left over.
  m_tls = TlsClient::Handshake(m_fd, SteadyClock::now() + m_options.callLimit, status);
  if (!m_tls) {
    m_problem = "no TLS 1.3 session could be made with " + KnownServerName(endpoint) +
                (status == kStatusTimedOut ? " in time" : " (it does not speak TLS 1.3, or broke the handshake off)");
    return status;
  }
  const std::string file =
      m_options.knownServersFile.empty() ? DefaultKnownServersFile() : m_options.knownServersFile;
  return CheckKnownServer(file, KnownServerName(endpoint), m_tls->Fingerprint(), m_problem);
}

std::uint32_t Connection::Handshake() {
  std::vector<std::uint8_t> payload;
  WireWriter out(payload);
  out.U32(kHelloMagic);
  out.U16(kOldestLocalVersion);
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
  if (!in.Ok() || hello.frameLimit < kHeaderRestSize || hello.version < kOldestLocalVersion ||
      hello.version > kProtocolVersion) {
    return kStatusBadReply;
  }
  m_hello = hello;
  return 0;
}

void Connection::ExplainProof(const Endpoint& endpoint, std::uint32_t status) {
  const std::string server = "the job server at " + KnownServerName(endpoint);
  if (status == ToWire(Status::kAuthFailed)) {
    m_problem = server + " refused this user's secret";
  } else if (status == ToWire(Status::kLoginSlowed)) {
    m_problem = server + " takes no login of this user from here for a while: too many failed logins";
  } else if (status == ToWire(Status::kLoginRelayed)) {
    m_problem = server + " handed this login on to another server, which refused it: someone may be in between";
  }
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
  if (status == 0 && (!in.Done() || iterations < auth::kMinIterations || iterations > kMaxIterations)) {
    status = kStatusBadReply;
  }
  if (status == 0) {
    std::copy(saltBytes.begin(), saltBytes.end(), salt.begin());
    std::copy(nonceBytes.begin(), nonceBytes.end(), serverNonce.begin());
    // Signed for this channel and this key: of no use to anyone who would hand it on.
    const auth::Binding binding{m_tls->ChannelBinding(), m_tls->KeyDigest()};
    const auto message = auth::AuthMessage(user, clientNonce, serverNonce, binding);
    auth::Key proof = auth::ClientProof(*secret, salt, iterations, message);
    auth::Key expected = auth::ExpectedServerSignature(*secret, salt, iterations, message);
    std::vector<std::uint8_t> proofPayload;
    WireWriter(proofPayload).Bytes(binding.channel);
    WireWriter(proofPayload).Bytes(binding.serverKey);
    WireWriter(proofPayload).Bytes(proof);
    const Reply answer = Call(Command::kAuthProof, proofPayload);
    Wipe(proofPayload.data(), proofPayload.size());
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
  // Sending and receiving share this one deadline, so a slow send leaves less time for the reply.
  const auto deadline = SteadyClock::now() + m_options.callLimit;
  const std::uint32_t requestId = m_nextRequest++;
  if (m_nextRequest == 0) {
    m_nextRequest = 1;  // 0 is the server's own notice
  }
  std::vector<std::uint8_t> frame;
  EncodeFrame(frame, FrameHeader{requestId, command, 0}, payload);
  // A transport failure closes the connection, because a late reply could otherwise be taken for
  // the next one's. A failure status from the server itself arrives in `reply` and leaves the
  // connection open.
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
    short wait = POLLOUT;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
    // process. The TLS session reports through errno like send does, and `wait` goes through it
    // because TLS may have to read before it can write.
    const ssize_t now = m_tls ? m_tls->Send(bytes.data() + sent, bytes.size() - sent, wait)
                              : ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (now > 0) {
      sent += static_cast<std::size_t>(now);
      continue;
    }
    if (now < 0 && errno == EINTR) {
      continue;
    }
    if (now < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(m_fd, wait, deadline)) {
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
    // The reply is hardly ever there yet: waiting first saves the read that
    // would only say so (unless TLS holds bytes it read already).
    if (!(m_tls && m_tls->HasPending()) && !WaitReady(m_fd, POLLIN, deadline)) {
      return kStatusTimedOut;
    }
    std::uint8_t chunk[16384];
    short wait = POLLIN;
    const ssize_t got = m_tls ? m_tls->Receive(chunk, sizeof chunk, wait) : ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      m_input.insert(m_input.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(m_fd, wait, deadline)) {
        return kStatusTimedOut;
      }
      continue;
    }
    return kStatusConnectionLost;
  }
}

}  // namespace jobd::client
