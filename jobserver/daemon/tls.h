// TLS 1.3 for the daemon's TCP connections: the server's key and
// self-signed certificate (made on first start beside the database, the key
// readable by this user only), and one non-blocking TLS stream per
// connection, driven by the daemon's event loop. Nothing is sent or read in
// the clear on TCP: a peer that does not make the handshake is refused.
// Owned by the daemon's loop thread (Load also by the main thread, once).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "daemon/log.h"
#include "tls/context.h"

struct ssl_ctx_st;
struct ssl_st;

namespace jobd {

// Where the key and the certificate of the server with this database live.
std::string TlsKeyPath(const std::string& databasePath);
std::string TlsCertificatePath(const std::string& databasePath);

class TlsStream;

class TlsServer {
 public:
  // Reads the key and certificate, making what is missing: a new EC P-256
  // key (mode 0600, written to a temporary file and linked into place, so no
  // reader ever sees half of it) and a self-signed certificate for it. A key
  // that is a link, another user's, or open to group or others is refused.
  // Null with a one-sentence `error` on failure.
  static std::unique_ptr<TlsServer> Load(const std::string& databasePath, std::string& error);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // "SHA256:AB:CD:..." of the server's public key, and its bytes.
  const std::string& Fingerprint() const { return m_fingerprint; }
  const tls::Digest& KeyDigest() const { return m_keyDigest; }
  // A server-side stream on the accepted socket `fd` (not owned); null when
  // OpenSSL cannot make one.
  std::unique_ptr<TlsStream> Accept(int fd);

 private:
  TlsServer(ssl_ctx_st* context, const tls::Digest& keyDigest);

  ssl_ctx_st* m_context;
  tls::Digest m_keyDigest;
  std::string m_fingerprint;
  LogThrottle m_refusedLog{std::chrono::seconds(10)};
};

// One connection's TLS. Receive and Send behave as recv and send on a
// non-blocking socket (-1 with errno EAGAIN when they must wait), so the
// connection's buffers work as on a plain socket. The handshake is made by
// the first Receives; until it has ended nothing can be sent.
class TlsStream {
 public:
  TlsStream(ssl_st* ssl, int fd, LogThrottle& refusedLog);
  ~TlsStream();  // sends close_notify when it can, without waiting
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  ssize_t Receive(std::uint8_t* into, std::size_t size);
  // Bytes of a record already read from the socket wait inside TLS.
  bool HasPending() const;
  ssize_t Send(const std::uint8_t* bytes, std::size_t size);
  // Reading can go on only once the socket takes output (a handshake flight
  // or a key update answer that did not fit).
  bool WaitsForOutput() const { return m_readWaitsForOutput; }
  bool Established() const { return m_established; }
  // The channel's binding (tls::ChannelBinding), once established.
  const tls::Digest& ChannelBinding() const { return m_channelBinding; }

 private:
  bool Handshake();
  ssize_t Failed(int result, bool reading);
  void LogRefusal(const char* why);

  ssl_st* m_ssl;
  int m_fd;
  LogThrottle& m_refusedLog;
  bool m_established = false;
  bool m_readWaitsForOutput = false;
  tls::Digest m_channelBinding{};
};

}  // namespace jobd
