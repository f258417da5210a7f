// TLS 1.3 on the client's TCP connections.
#include "client/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "tls/context.h"
#include "tls/fingerprint.h"
#include "tls/socket_bio.h"
#include "client/client.h"

namespace jobd::client {
namespace {

// One context for every connection of the process (OpenSSL makes
// connections from it on any thread).
SSL_CTX* Context() {
  // Made on first use, which C++ guards against racing threads. If making it fails, the null stays
  // for the life of the process, hence the test in Handshake.
  static SSL_CTX* const context = tls::NewContext(tls::Side::kClient);
  return context;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // A passed deadline becomes 0, so poll returns at once. A negative timeout would make it wait
  // forever.
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

std::unique_ptr<TlsClient> TlsClient::Handshake(int fd, std::chrono::steady_clock::time_point deadline,
                                                std::uint32_t& status) {
  // Set in advance for the early returns below that leave `status` alone.
  status = kStatusTlsFailed;
  SSL* ssl = Context() != nullptr ? SSL_new(Context()) : nullptr;
  BIO* socket = tls::NewSocketBio(fd);
  // The two are not joined yet, so each is freed on its own. Both free functions accept null.
  if (ssl == nullptr || socket == nullptr) {
    SSL_free(ssl);
    BIO_free(socket);
    ERR_clear_error();
    return nullptr;
  }
  // From here the SSL owns the BIO, and SSL_free alone releases both.
  SSL_set_bio(ssl, socket, socket);
  SSL_set_connect_state(ssl);
  // One recv takes a reply's whole record, header and body, where it would
  // take two; the reads below look at what TLS holds before they wait.
  SSL_set_read_ahead(ssl, 1);
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so a leftover entry could make a mere
    // wait look like a failure.
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    if (result == 1) {
      break;
    }
    const int error = SSL_get_error(ssl, result);
    const bool waits = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    pollfd entry{fd, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    const int ready = waits ? ::poll(&entry, 1, MillisecondsLeft(deadline)) : -1;
    // A signal only restarts the loop. The time left is computed anew, so interruptions do not
    // extend the deadline.
    if (ready < 0 && waits && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      status = waits ? kStatusTimedOut : kStatusTlsFailed;
      SSL_free(ssl);
      ERR_clear_error();
      return nullptr;
    }
  }
  const auto keyDigest = tls::PeerKeyDigest(ssl);
  const auto binding = tls::ChannelBinding(ssl);
  if (!keyDigest || !binding) {
    SSL_free(ssl);
    ERR_clear_error();
    return nullptr;
  }
  status = 0;
  return std::unique_ptr<TlsClient>(new TlsClient(ssl, *keyDigest, *binding));
}

// The descriptor is not closed here, and its owner must keep it open until this has run, because
// SSL_shutdown may still write to it.
TlsClient::~TlsClient() {
  SSL_shutdown(m_ssl);
  SSL_free(m_ssl);
  ERR_clear_error();
}

ssize_t TlsClient::Send(const std::uint8_t* bytes, std::size_t size, short& wait) {
  ERR_clear_error();
  const int sent = SSL_write(m_ssl, bytes, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  return sent > 0 ? sent : Failed(sent, wait);
}

ssize_t TlsClient::Receive(std::uint8_t* into, std::size_t size, short& wait) {
  ERR_clear_error();
  const int got = SSL_read(m_ssl, into, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  return got > 0 ? got : Failed(got, wait);
}

// With read-ahead, a whole record can sit inside TLS while the socket is empty, and poll would not
// report it.
bool TlsClient::HasPending() const { return SSL_has_pending(m_ssl) == 1; }

// Must directly follow the failed call, before anything else touches the SSL or the error queue. A
// Receive may end up waiting for POLLOUT, and a Send for POLLIN.
ssize_t TlsClient::Failed(int result, short& wait) {
  const int error = SSL_get_error(m_ssl, result);
  ERR_clear_error();
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    wait = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    errno = EAGAIN;
    return -1;
  }
  // The peer's close_notify reads as 0, like the end of a stream with recv.
  if (error == SSL_ERROR_ZERO_RETURN) {
    return 0;
  }
  errno = ECONNRESET;
  return -1;
}

}  // namespace jobd::client
