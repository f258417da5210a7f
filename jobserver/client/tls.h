// The client's side of TLS 1.3 on a TCP connection to kestravon-jobd: the
// handshake on a connected non-blocking socket within a deadline, the
// fingerprint of the key the server showed, and reads and writes that say
// what they wait for. The server's certificate is not checked against any
// authority: its key is pinned by the caller (known_servers.h).
// Belongs to the thread of its connection.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tls/context.h"
#include "tls/fingerprint.h"

struct ssl_st;

namespace jobd::client {

class TlsClient {
 public:
  // Makes the handshake on `fd` (not owned) before `deadline`. Null with
  // `status` kStatusTimedOut or kStatusTlsFailed (the server does not speak
  // TLS 1.3, or broke off) otherwise.
  static std::unique_ptr<TlsClient> Handshake(int fd, std::chrono::steady_clock::time_point deadline,
                                              std::uint32_t& status);
  ~TlsClient();  // sends close_notify when it can, without waiting
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // "SHA256:AB:..." of the server's public key, and its bytes.
  const std::string& Fingerprint() const { return m_fingerprint; }
  const tls::Digest& KeyDigest() const { return m_keyDigest; }
  // The channel's binding (tls::ChannelBinding), which a login signs.
  const tls::Digest& ChannelBinding() const { return m_channelBinding; }
  // As send and recv on a non-blocking socket; with -1 and errno EAGAIN,
  // `wait` says whether to wait for POLLIN or POLLOUT.
  ssize_t Send(const std::uint8_t* bytes, std::size_t size, short& wait);
  ssize_t Receive(std::uint8_t* into, std::size_t size, short& wait);
  // Bytes already read from the socket wait inside TLS for a Receive.
  bool HasPending() const;

 private:
  TlsClient(ssl_st* ssl, const tls::Digest& keyDigest, const tls::Digest& channelBinding)
      : m_ssl(ssl),
        m_keyDigest(keyDigest),
        m_channelBinding(channelBinding),
        m_fingerprint(tls::FingerprintOf(keyDigest)) {}
  ssize_t Failed(int result, short& wait);

  ssl_st* m_ssl;
  tls::Digest m_keyDigest;
  tls::Digest m_channelBinding;
  std::string m_fingerprint;
};

}  // namespace jobd::client
