// The tests' protocol client.
#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "protocol/frame.h"
#include "tls/context.h"
#include "tls/socket_bio.h"

namespace jobd::test {

// Connects to the server over a Unix socket, plain TCP or TLS, then exchanges frames with it in
// blocking calls. Call sends one frame and Receive reads the next one, through ReadExactly, which
// alternates WaitReadable and ReceiveSome; those two and SendRaw are where TLS and plain sockets
// differ. Replies are not matched to requests by id, so replies left unread by Send are handed to
// later calls in order. Hello comes before a login, either Login or the pair StartAuth and
// SendProof. The free functions build item payloads, read values out of replies and compute login
// proofs.
std::uint32_t Reply::Word(std::size_t index) const {
  return payload.size() >= 4 * (index + 1) ? LoadU32(&payload[4 * index]) : 0;
}

std::unique_ptr<TestClient> TestClient::ConnectLocal(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies one byte less than the field holds; the address was zeroed, so the path stays
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TestClient>(fd);
}

std::unique_ptr<TestClient> TestClient::ConnectTcp(std::uint16_t port, const char* source) {
  std::unique_ptr<TestClient> plain = ConnectPlainTcp(port, source);
  if (plain == nullptr) {
    return nullptr;
  }
  // Made on the first call and shared by all later TLS clients of the process.
  static SSL_CTX* const context = tls::NewContext(tls::Side::kClient);
  SSL* tls = SSL_new(context);
  // Takes the descriptor out of the plain client, whose destructor would otherwise close it under
  // the TLS connection when this function returns.
  const int fd = std::exchange(plain->m_fd, -1);
  // The project's socket BIO sends with MSG_NOSIGNAL: a server that closes at
  // once must fail the handshake, not end the test with SIGPIPE.
  BIO* bio = tls == nullptr ? nullptr : jobd::tls::NewSocketBio(fd);
  if (bio != nullptr) {
    // The SSL object now owns the BIO, used for both directions, and SSL_free releases it.
    SSL_set_bio(tls, bio, bio);
  }
  if (bio == nullptr || SSL_connect(tls) != 1) {
    // OpenSSL keeps errors in a queue per thread; one left behind could make SSL_get_error
    // misjudge a later call on another client.
    ERR_clear_error();
    SSL_free(tls);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TestClient>(fd, tls);
}

std::unique_ptr<TestClient> TestClient::ConnectPlainTcp(std::uint16_t port, const char* source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // Without a source the socket is not bound and the system picks the address. With one, the port
  // stays 0, so only the address is fixed and the system picks a free port.
  if (source != nullptr &&
      (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
       ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)) {
    ::close(fd);
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TestClient>(fd);
}

TestClient::~TestClient() {
  // Accepts null, so plain clients need no case of their own. It sends no TLS close notice; the
  // server just sees the socket end.
  SSL_free(m_tls);
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

// Gives plain and TLS reads one contract: a positive count, 0 for an orderly end, or -1 with errno
// set, where EAGAIN means try again and anything else means the connection is lost.
ssize_t TestClient::ReceiveSome(std::uint8_t* into, std::size_t count) {
  if (m_tls == nullptr) {
    // Does not block, because waiting up to the deadline is the job of WaitReadable.
    return ::recv(m_fd, into, count, MSG_DONTWAIT);
  }
  const int got = SSL_read(m_tls, into, static_cast<int>(count));
  if (got > 0) {
    return got;
  }
  // Must come before the queue is cleared, since SSL_get_error looks at the queue to tell the
  // cases apart.
  const int error = SSL_get_error(m_tls, got);
  ERR_clear_error();
  // A TLS record can arrive in part or carry no data for the caller, so SSL_ERROR_WANT_READ
  // becomes EAGAIN and the caller goes back to waiting.
  errno = error == SSL_ERROR_WANT_READ ? EAGAIN : ECONNRESET;
  return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TestClient::WaitReadable(std::chrono::steady_clock::time_point deadline) const {
  // OpenSSL may already have taken these bytes off the socket, where poll would no longer see them
  // and would wait for nothing.
  if (m_tls != nullptr && SSL_has_pending(m_tls) == 1) {
    return true;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd entry{m_fd, POLLIN, 0};
  // The check for time left also keeps a negative number from poll, which would take it as no
  // limit at all. A hangup counts as readable too, so the read that follows finds the end.
  return left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

// Repeats until all is sent, as one call may take only part of the bytes. A failure is not
// reported: the server may close while broken input is still being sent, and the caller learns of
// it from Receive or WaitClosed.
void TestClient::SendRaw(const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t now = m_tls != nullptr ? SSL_write(m_tls, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                                         : ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (now <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(now);
  }
}

void TestClient::SendRecordsAtOnce(const std::vector<std::vector<std::uint8_t>>& parts) {
  // While corked, the kernel holds back partial segments, though each part still goes through its
  // own SSL_write and so is not merged with the next.
  int cork = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
  for (const auto& part : parts) {
    SendRaw(part);
  }
  // Taking the cork off sends what was held back.
  cork = 0;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
}

void TestClient::Send(std::uint16_t command, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> frame;
  EncodeFrame(frame, FrameHeader{m_nextId++, command, 0}, payload);
  SendRaw(frame);
}

Reply TestClient::Call(Command command, const std::vector<std::uint8_t>& payload) {
  return Call(ToWire(command), payload);
}

Reply TestClient::Call(std::uint16_t command, const std::vector<std::uint8_t>& payload) {
  Send(command, payload);
  const auto reply = Receive();
  // A timeout is given as kBusy with closed set, while a connection the server closed comes from
  // Receive as kOk with closed set. Tests must therefore look at closed and not at the status
  // alone.
  return reply ? *reply : Reply{Status::kBusy, {}, true};
}

// The deadline is one point in time for the whole read, so bytes that trickle in do not extend it.
// False means either the deadline or the end of the connection.
bool TestClient::ReadExactly(std::uint8_t* into, std::size_t count, std::chrono::steady_clock::time_point deadline) {
  std::size_t got = 0;
  while (got < count) {
    if (!WaitReadable(deadline)) {
      return false;
    }
    const ssize_t now = ReceiveSome(into + got, count - got);
    if (now < 0 && errno == EAGAIN) {
      continue;
    }
    if (now <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(now);
  }
  return true;
}

std::optional<Reply> TestClient::Receive(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::uint8_t length[4];
  if (!ReadExactly(length, 4, deadline)) {
    // ReadExactly does not say why it failed, so the clock decides: past the deadline it is a
    // timeout, before it the connection ended.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    return Reply{Status::kOk, {}, true};
  }
  std::vector<std::uint8_t> body(LoadU32(length));
  // The length counts what follows it: the rest of the header, a 4-byte status and the payload.
  // With a 6-byte payload it is kHeaderRestSize + 10. A frame too short for a status, or one that
  // breaks off midway, is reported as closed.
  if (body.size() < kHeaderRestSize + 4 || !ReadExactly(body.data(), body.size(), deadline)) {
    return Reply{Status::kOk, {}, true};
  }
  Reply reply;
  reply.status = static_cast<Status>(LoadU32(&body[kHeaderRestSize]));
  reply.payload.assign(body.begin() + kHeaderRestSize + 4, body.end());
  return reply;
}

bool TestClient::HasInput() const { return WaitReadable(std::chrono::steady_clock::now() + 1ms); }

bool TestClient::WaitClosed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::uint8_t chunk[4096];
  for (;;) {
    if (!WaitReadable(deadline)) {
      return false;
    }
    const ssize_t got = ReceiveSome(chunk, sizeof chunk);
    // Replies that arrive before the end are read and thrown away; a reset counts as closed just
    // like an orderly end.
    if (got == 0 || (got < 0 && errno != EAGAIN)) {
      return true;
    }
  }
}

int TestClient::PeerPid() const {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 ? credentials.pid : 0;
}

Reply TestClient::Hello() {
  Reply reply = Call(Command::kHello, Payload().U32(kHelloMagic).U16(kProtocolVersion).U16(kProtocolVersion));
  // The session id is the 4 bytes at offset 20, hence the minimum of 24. A closed reply also has
  // kOk but an empty payload, so the size check leaves the session at 0.
  m_session = reply.status == Status::kOk && reply.payload.size() >= 24 ? LoadU32(&reply.payload[20]) : 0;
  return reply;
}

auth::Binding TestClient::Binding() const {
  auth::Binding binding;
  if (m_tls != nullptr) {
    binding.channel = tls::ChannelBinding(m_tls).value_or(auth::Key{});
    binding.serverKey = tls::PeerKeyDigest(m_tls).value_or(auth::Key{});
  }
  return binding;
}

std::uint32_t TestClient::Login(ClientKind kind, const std::string& ddsName) {
  const Reply reply = Call(Command::kLogin, Payload().U8(static_cast<std::uint8_t>(kind)).U8(0).Text(ddsName));
  // Word gives 0 when the payload is too short, so a connection closed during the login also
  // counts as a failed one.
  return reply.status == Status::kOk ? reply.Word(0) : 0;
}

std::uint32_t TestClient::HelloLogin(ClientKind kind, const std::string& ddsName) {
  return Hello().status == Status::kOk ? Login(kind, ddsName) : 0;
}

std::vector<std::uint8_t> ReadOne(std::uint32_t object, std::uint32_t item, std::uint32_t instance, std::uint8_t type,
                                  std::uint16_t size) {
  // Layout: object, number of entries, then per entry the item, instance, type, a zero byte and
  // the size. The builder converts to a vector, which is copied into the result before the
  // temporary is gone.
  return Payload().U32(object).U16(1).U32(item).U32(instance).U8(type).U8(0).U16(size);
}

std::vector<std::uint8_t> WriteInt32(std::uint32_t object, std::uint32_t item, std::uint32_t instance,
                                     std::uint32_t value) {
  // The entry starts as in ReadOne, with type 3 and size 4; the second 4 stands directly before
  // the value's four bytes.
  return Payload().U32(object).U16(1).U32(item).U32(instance).U8(3).U8(0).U16(4).U16(4).U32(value);
}

std::vector<std::uint8_t> WriteInt16(std::uint32_t object, std::uint32_t item, std::uint16_t value) {
  return Payload().U32(object).U16(1).U32(item).U32(0).U8(2).U8(0).U16(2).U16(2).U16(value);
}

// The length picks the width: a 10-byte payload with length 4 has its value at offset 6. Any other
// shape gives 0xFFFFFFFF, which a stored value of that same number cannot be told from.
std::uint32_t ReadValue(const Reply& reply) {
  // One entry: status, length, bytes.
  if (reply.payload.size() < 6) {
    return 0xFFFFFFFF;
  }
  const std::uint16_t length = LoadU16(&reply.payload[4]);
  if (length == 2 && reply.payload.size() >= 8) {
    return LoadU16(&reply.payload[6]);
  }
  return length == 4 && reply.payload.size() >= 10 ? LoadU32(&reply.payload[6]) : 0xFFFFFFFF;
}

std::string CaseName(const char* description) {
  std::string name = description;
  for (char& ch : name) {
    // "TLS 1.2 only" becomes "TLS_1_2_only", as GoogleTest wants for parameter names. The cast is
    // needed because isalnum is undefined for negative characters. Descriptions that differ only
    // in punctuation end up with the same name.
    ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
}

}  // namespace jobd::test

namespace jobd::test {

AuthChallenge StartAuth(TestClient& client, const std::string& user) {
  AuthChallenge challenge;
  // Kept with the challenge, so that a proof made later uses the binding of the connection that
  // asked for it.
  challenge.binding = client.Binding();
  auth::RandomBytes(challenge.clientNonce);
  const Reply reply = client.Call(
      Command::kAuthStart,
      Payload().Text(user).Bytes({challenge.clientNonce.begin(), challenge.clientNonce.end()}));
  challenge.status = reply.status;
  WireReader in = reply.Reader();
  const auto salt = in.Bytes(challenge.salt.size());
  challenge.iterations = in.U32();
  const auto nonce = in.Bytes(challenge.serverNonce.size());
  // Salt and server nonce are copied only when the reply is kOk and its fields use up the payload
  // exactly; otherwise both keep their initial zeros.
  if (reply.status == Status::kOk && in.Done()) {
    std::copy(salt.begin(), salt.end(), challenge.salt.begin());
    std::copy(nonce.begin(), nonce.end(), challenge.serverNonce.begin());
  }
  return challenge;
}

std::vector<std::uint8_t> ProofFor(const AuthChallenge& challenge, const std::string& user,
                                   const std::string& secret) {
  // The proof covers the user, both nonces and the binding, and the payload repeats that same
  // binding ahead of it. A test that alters the challenge's binding therefore changes both
  // together.
  const auto message = auth::AuthMessage(user, challenge.clientNonce, challenge.serverNonce, challenge.binding);
  const auth::Key proof = auth::ClientProof(secret, challenge.salt, challenge.iterations, message);
  const auth::Binding& binding = challenge.binding;
  return Payload()
      .Bytes({binding.channel.begin(), binding.channel.end()})
      .Bytes({binding.serverKey.begin(), binding.serverKey.end()})
      .Bytes({proof.begin(), proof.end()});
}

Reply SendProof(TestClient& client, const AuthChallenge& challenge, const std::string& user,
                const std::string& secret) {
  return client.Call(Command::kAuthProof, ProofFor(challenge, user, secret));
}

}  // namespace jobd::test
