// A minimal client of the job server protocol for tests: blocking calls with
// a deadline, raw frames for the tests of broken input, and payload builders.
// One thread per client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/challenge.h"
#include "engine/status.h"
#include "engine/types.h"
#include "protocol/commands.h"
#include "protocol/wire.h"

struct ssl_st;

namespace jobd::test {

using namespace std::chrono_literals;

// A reply as the client saw it; `closed` when the server closed instead.
struct Reply {
  Status status = Status::kOk;
  std::vector<std::uint8_t> payload;
  bool closed = false;

  WireReader Reader() const { return WireReader(payload); }
  std::uint32_t Word(std::size_t index) const;
};

// Builds a payload: Payload().U32(1).Text("x"). Copies are independent.
class Payload {
 public:
  Payload& U8(std::uint8_t value) {
    WireWriter(m_bytes).U8(value);
    return *this;
  }
  Payload& U16(std::uint16_t value) {
    WireWriter(m_bytes).U16(value);
    return *this;
  }
  Payload& U32(std::uint32_t value) {
    WireWriter(m_bytes).U32(value);
    return *this;
  }
  Payload& Text(const std::string& text) {
    WireWriter(m_bytes).Text(text);
    return *this;
  }
  Payload& Bytes(const std::vector<std::uint8_t>& bytes) {
    WireWriter(m_bytes).Bytes(bytes);
    return *this;
  }
  const std::vector<std::uint8_t>& Get() const { return m_bytes; }
  operator const std::vector<std::uint8_t>&() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

class TestClient {
 public:
  static std::unique_ptr<TestClient> ConnectLocal(const std::string& path);
  // Over TLS 1.3, as every TCP client must (the server's key is not checked),
  // to 127.0.0.1:port from the loopback address `source` when given (such as "127.0.0.2").
  static std::unique_ptr<TestClient> ConnectTcp(std::uint16_t port, const char* source = nullptr);
  // Plain TCP, no TLS: what the server must refuse.
  static std::unique_ptr<TestClient> ConnectPlainTcp(std::uint16_t port, const char* source = nullptr);
  explicit TestClient(int fd, ssl_st* tls = nullptr) : m_fd(fd), m_tls(tls) {}
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  ~TestClient();

  // Sends a request and waits for its reply.
  Reply Call(Command command, const std::vector<std::uint8_t>& payload = {});
  Reply Call(std::uint16_t command, const std::vector<std::uint8_t>& payload);
  void Send(std::uint16_t command, const std::vector<std::uint8_t>& payload);
  void SendRaw(const std::vector<std::uint8_t>& bytes);
  // Over TLS: each part as a record of its own, all of them in one TCP
  // segment (the socket corked meanwhile), so that they reach the server
  // together.
  void SendRecordsAtOnce(const std::vector<std::vector<std::uint8_t>>& parts);
  // The next reply frame, or a reply marked closed; nullopt at the deadline.
  std::optional<Reply> Receive(std::chrono::milliseconds limit = 5000ms);
  // Whether a reply (or the end) is already waiting, without blocking.
  bool HasInput() const;
  // True when the server closes the connection within the limit.
  bool WaitClosed(std::chrono::milliseconds limit = 5000ms);
  // The pid of the server process (local sockets).
  int PeerPid() const;

  // HELLO with this protocol's version.
  Reply Hello();
  // HELLO and LOGIN as `kind`; the user id (0 when the login failed).
  std::uint32_t HelloLogin(ClientKind kind, const std::string& ddsName = "");
  std::uint32_t Login(ClientKind kind, const std::string& ddsName = "");
  std::uint32_t SessionId() const { return m_session; }
  // What a login over this TLS connection is bound to: its channel and the
  // key the server showed (zeros without TLS).
  auth::Binding Binding() const;

 private:
  bool ReadExactly(std::uint8_t* into, std::size_t count, std::chrono::steady_clock::time_point deadline);
  // recv, through TLS when there is one; -1 with errno EAGAIN when nothing has come yet.
  ssize_t ReceiveSome(std::uint8_t* into, std::size_t count);
  bool WaitReadable(std::chrono::steady_clock::time_point deadline) const;

  int m_fd;
  ssl_st* m_tls = nullptr;
  std::uint32_t m_nextId = 1;
  std::uint32_t m_session = 0;
};

// A TCP challenge as AUTH_START gave it, with the nonce the client sent.
struct AuthChallenge {
  Status status = Status::kOk;
  auth::Salt salt{};
  std::uint32_t iterations = 0;
  auth::Nonce clientNonce{};
  auth::Nonce serverNonce{};
  auth::Binding binding;  // the client's TLS connection's
};
// AUTH_START for `user` (after HELLO).
AuthChallenge StartAuth(TestClient& client, const std::string& user);
// The AUTH_PROOF payload made from `secret` for the challenge and its
// binding, sent with the binding (the slow key derivation is here).
std::vector<std::uint8_t> ProofFor(const AuthChallenge& challenge, const std::string& user,
                                   const std::string& secret);
// AUTH_PROOF made from `secret` for the challenge; its reply.
Reply SendProof(TestClient& client, const AuthChallenge& challenge, const std::string& user,
                const std::string& secret);

// Payload of one READ_ITEMS entry list with a single entry.
std::vector<std::uint8_t> ReadOne(std::uint32_t object, std::uint32_t item, std::uint32_t instance, std::uint8_t type,
                                  std::uint16_t size);
// Payload of WRITE_ITEMS with one 32-bit entry.
std::vector<std::uint8_t> WriteInt32(std::uint32_t object, std::uint32_t item, std::uint32_t instance,
                                     std::uint32_t value);
// Payload of WRITE_ITEMS with one 16-bit entry.
std::vector<std::uint8_t> WriteInt16(std::uint32_t object, std::uint32_t item, std::uint16_t value);
// The 16- or 32-bit value of a successful single-entry READ_ITEMS reply.
std::uint32_t ReadValue(const Reply& reply);

// A test name from a case's description: letters and digits kept, the rest '_'.
std::string CaseName(const char* description);

// Waits until `condition` holds or the limit passes; the condition's last value.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace jobd::test
