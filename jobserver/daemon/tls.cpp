// The server's key and certificate, and the TLS streams of its connections.
#include "daemon/tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tls/context.h"
#include "tls/fingerprint.h"
#include "tls/socket_bio.h"

namespace jobd {
namespace {

// The certificate is only a carrier of the key, which clients pin; it is
// never checked for dates, so it may as well outlive the machine.
constexpr long kCertificateDays = 36500;

// Free is part of the type, so the deleter holds no state and these pointers stay as small as raw
// ones. unique_ptr skips the deleter for null, so a failed OpenSSL call can be wrapped before it
// is tested.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* object) const { Free(object); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Takes the newest error and empties the thread's whole queue, so call it once per failure, before
// anything else clears the queue. The code remains usable after that; when it has no reason
// string, the generic text is copied into the result.
std::string OpenSslReason() {
  const unsigned long code = ERR_peek_last_error();
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : text;
}

// The memory belongs to the BIO, so the bytes are copied out to outlive it.
std::vector<std::uint8_t> BioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>{};
}

// Writes `bytes` to a new temporary file beside `path` (mode 0600), flushes
// it, then puts it in place: renamed over `path` when `replace`, else linked
// so that an existing file (another process's, made meanwhile) wins. False
// with `error` when it cannot be written; `existed` tells the link lost.
bool PutFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace, bool& existed,
             std::string& error) {
  existed = false;
  std::string temporary = path + ".XXXXXX";
  // mkostemp replaces the X's in place; from here on `temporary` names the real file. It lies in
  // the same folder because rename and link cannot cross file systems.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = ::fchmod(fd, 0600) == 0;
  // A write may take only part: with 240 bytes and 100 taken, the next round starts at byte 100
  // and asks for 140.
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t now = ::write(fd, bytes.data() + done, bytes.size() - done);
    written = now > 0;
    done += written ? static_cast<std::size_t>(now) : 0;
  }
  // Flushed before the file gets its final name, so that a crash cannot leave that name on
  // contents not yet on disk.
  written = written && ::fsync(fd) == 0;
  const int savedErrno = errno;
  ::close(fd);
  if (written && replace) {
    written = ::rename(temporary.c_str(), path.c_str()) == 0;
  } else if (written) {
    // Unlike rename, link fails with EEXIST when the name is taken, which makes the test and the
    // placing one atomic step.
    written = ::link(temporary.c_str(), path.c_str()) == 0;
    existed = !written && errno == EEXIST;
  }
  const int finalErrno = written ? savedErrno : errno;
  ::unlink(temporary.c_str());
  // Losing the link leaves `error` untouched: the caller sees `existed` and uses the other file.
  if (!written && !existed) {
    error = "cannot write " + path + ": " + std::strerror(finalErrno);
  }
  return written;
}

// Only this user may read the key: a key others could read (or replace)
// proves nothing about the server.
bool CheckKeyFile(const std::string& path, std::string& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    error = "cannot read the TLS key " + path + ": " + std::strerror(errno);
    return false;
  }
  // The mask picks the group and other bits: 0640 & 077 is 040 and is refused, while 0600 and 0400
  // give 0. Because of lstat, a symbolic link fails S_ISREG whatever it points to.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    error = "the TLS key " + path +
            " is not a file of this user that only this user may read; make it one (chmod 600) or remove it to "
            "make a new key (clients then refuse the server until they trust it again)";
    return false;
  }
  return true;
}

KeyPtr ReadKey(const std::string& path, std::string& error) {
  if (!CheckKeyFile(path, error)) {
    return nullptr;
  }
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    error = "the TLS key " + path + " cannot be read (" + OpenSslReason() + "); remove it to make a new one";
  }
  return key;
}

// The key is made in memory and counts only once its file is in place. If two processes start
// together, the one whose link fails drops its own key and reads the winner's, so both present the
// same one. The PEM is not encrypted; the file's mode protects it.
KeyPtr MakeKey(const std::string& path, std::string& error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    error = "cannot make a TLS key (" + OpenSslReason() + ")";
    return nullptr;
  }
  bool existed = false;
  if (!PutFile(path, BioBytes(bio.get()), false, existed, error)) {
    // Another process made the key first: that one counts.
    return existed ? ReadKey(path, error) : nullptr;
  }
  return key;
}

KeyPtr LoadOrMakeKey(const std::string& path, std::string& error) {
  struct stat info {};
  // Only a name that does not exist leads to a new key. Any other failure, such as EACCES, goes to
  // ReadKey and is reported, since a new key would make clients that pinned the old one refuse the
  // server.
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
    return MakeKey(path, error);
  }
  return ReadKey(path, error);
}

// Null is no failure here: a missing, unreadable or mismatched certificate just tells Load to make
// one, so there is no `error` and the OpenSSL queue is left empty.
CertificatePtr ReadCertificate(const std::string& path, EVP_PKEY* key) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  CertificatePtr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  if (certificate && X509_check_private_key(certificate.get(), key) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return certificate;
}

CertificatePtr MakeCertificate(const std::string& path, EVP_PKEY* key, std::string& error) {
  CertificatePtr certificate(X509_new());
  std::uint8_t serial[16];
  BioPtr bio(BIO_new(BIO_s_mem()));
  X509_NAME* name = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
  BIGNUM* number = RAND_bytes(serial, sizeof serial) == 1 ? BN_bin2bn(serial, sizeof serial, nullptr) : nullptr;
  // The chain stops at the first failure, and its order matters: the signature covers the key,
  // names and dates, so signing comes after them. Version 2 encodes X.509 v3. Validity begins
  // 86400 seconds (one day) ago, and using the subject as issuer makes the certificate
  // self-signed.
  const bool made =
      name != nullptr && number != nullptr && bio && X509_set_version(certificate.get(), 2) == 1 &&
      BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400) != nullptr &&
      X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kCertificateDays, 0, nullptr) != nullptr &&
      X509_set_pubkey(certificate.get(), key) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kestravon-jobd"),
                                 -1, -1, 0) == 1 &&
      X509_set_issuer_name(certificate.get(), name) == 1 && X509_sign(certificate.get(), key, EVP_sha256()) > 0 &&
      PEM_write_bio_X509(bio.get(), certificate.get()) == 1;
  // BN_to_ASN1_INTEGER copied the number, so it is freed on both paths; BN_free accepts null.
  BN_free(number);
  if (!made) {
    error = "cannot make a TLS certificate (" + OpenSslReason() + ")";
    return nullptr;
  }
  bool existed = false;
  // Replacing is right here, unlike for the key: processes racing at this point hold the same key,
  // so whichever certificate stays fits it.
  return PutFile(path, BioBytes(bio.get()), true, existed, error) ? std::move(certificate) : nullptr;
}

// The context takes its own references to both objects, so Load may let its pointers go. The
// caller owns the returned context.
SSL_CTX* MakeContext(X509* certificate, EVP_PKEY* key) {
  SSL_CTX* context = tls::NewContext(tls::Side::kServer);
  if (context != nullptr &&
      (SSL_CTX_use_certificate(context, certificate) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1)) {
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  char host[INET6_ADDRSTRLEN] = {};
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "an unknown address";
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    // Brackets keep the port apart from the colons of an IPv6 address. The port arrives in network
    // order: bytes 0x13 0x88 read as 5000.
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
  ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

}  // namespace

std::string TlsKeyPath(const std::string& databasePath) { return databasePath + ".key"; }

std::string TlsCertificatePath(const std::string& databasePath) { return databasePath + ".crt"; }

std::unique_ptr<TlsServer> TlsServer::Load(const std::string& databasePath, std::string& error) {
  const KeyPtr key = LoadOrMakeKey(TlsKeyPath(databasePath), error);
  if (!key) {
    return nullptr;
  }
  // A certificate that is missing or belongs to another key is made anew:
  // clients pin the key, so they do not see the difference.
  const std::string certificatePath = TlsCertificatePath(databasePath);
  CertificatePtr certificate = ReadCertificate(certificatePath, key.get());
  if (!certificate) {
    certificate = MakeCertificate(certificatePath, key.get(), error);
  }
  if (!certificate) {
    return nullptr;
  }
  SSL_CTX* context = MakeContext(certificate.get(), key.get());
  const auto digest = tls::KeyDigest(key.get());
  if (context == nullptr || !digest) {
    // Either half may have failed; SSL_CTX_free accepts null.
    SSL_CTX_free(context);
    error = "cannot set up TLS (" + OpenSslReason() + ")";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it. The server now owns the context.
  return std::unique_ptr<TlsServer>(new TlsServer(context, *digest));
}

TlsServer::TlsServer(ssl_ctx_st* context, const tls::Digest& keyDigest)
    : m_context(context), m_keyDigest(keyDigest), m_fingerprint(tls::FingerprintOf(keyDigest)) {}

TlsServer::~TlsServer() { SSL_CTX_free(m_context); }

std::unique_ptr<TlsStream> TlsServer::Accept(int fd) {
  SSL* ssl = SSL_new(m_context);
  BIO* socket = tls::NewSocketBio(fd);
  // Either may be null, and both free functions accept that.
  if (ssl == nullptr || socket == nullptr) {
    SSL_free(ssl);
    BIO_free(socket);
    ERR_clear_error();
    return nullptr;
  }
  // The stream now owns the BIO, given once for both directions, so SSL_free releases it and
  // nothing else may.
  SSL_set_bio(ssl, socket, socket);
  SSL_set_accept_state(ssl);
  // One recv takes a request's whole record, header and body, where it
  // would take two; what it takes beyond the input bound waits inside TLS
  // (Connection::InputHeldBack).
  SSL_set_read_ahead(ssl, 1);
  // A reply over 16 KiB leaves as several records: none may wait for an acknowledgement.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The stream keeps a reference to the throttle, so the server must outlive its streams.
  return std::make_unique<TlsStream>(ssl, fd, m_refusedLog);
}

TlsStream::TlsStream(ssl_st* ssl, int fd, LogThrottle& refusedLog) : m_ssl(ssl), m_fd(fd), m_refusedLog(refusedLog) {}

TlsStream::~TlsStream() {
  // Before the handshake has ended there is no session to close, and SSL_shutdown would only fail.
  if (m_established) {
    SSL_shutdown(m_ssl);
  }
  SSL_free(m_ssl);
  ERR_clear_error();
}

bool TlsStream::Handshake() {
  // SSL_get_error also looks at the thread's error queue: an entry left by another stream could
  // turn a plain wait into a fatal error. Receive and Send clear it for the same reason.
  ERR_clear_error();
  // Each call resumes where the last one stopped, so a handshake may be spread over several
  // Receives.
  const int result = SSL_do_handshake(m_ssl);
  if (result == 1) {
    // Without its binding no login could be checked on this channel.
    const auto binding = tls::ChannelBinding(m_ssl);
    if (!binding) {
      errno = EPROTO;
      return false;
    }
    m_channelBinding = *binding;
    m_established = true;
    return true;
  }
  Failed(result, true);
  return false;
}

ssize_t TlsStream::Receive(std::uint8_t* into, std::size_t size) {
  // Cleared first, so the flag tells of this attempt and not an earlier one.
  m_readWaitsForOutput = false;
  // When the handshake ends, the same call goes on to read: the client's first data may already
  // have been taken from the socket, which then might not report readable again.
  if (!m_established && !Handshake()) {
    return -1;
  }
  ERR_clear_error();
  const int got = SSL_read(m_ssl, into, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
  return got > 0 ? got : Failed(got, true);
}

// Unlike SSL_pending, this also counts bytes not yet decrypted, which read-ahead can leave behind.
// They may be only part of a record, so Receive can still answer EAGAIN after true.
bool TlsStream::HasPending() const { return SSL_has_pending(m_ssl) == 1; }

ssize_t TlsStream::Send(const std::uint8_t* bytes, std::size_t size) {
  // EPIPE rather than EAGAIN: the caller gets a failure, not a request to wait.
  if (!m_established) {
    // Nothing goes out in the clear, not even a notice.
    errno = EPIPE;
    return -1;
  }
  ERR_clear_error();
  // SSL_write takes an int, hence the cap. After EAGAIN OpenSSL expects the same bytes again, so
  // the caller must keep them at the front of its output.
  const int sent = SSL_write(m_ssl, bytes, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
  return sent > 0 ? sent : Failed(sent, false);
}

// Turns an OpenSSL result into what recv or send would have said.
ssize_t TlsStream::Failed(int result, bool reading) {
  switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_WANT_WRITE:
      // A read or handshake that met a full socket must wait for output, which waiting for input
      // would miss. A blocked Send stores false.
      m_readWaitsForOutput = reading;
      errno = EAGAIN;
      return -1;
    // The peer sent close_notify: 0, as recv gives at the end of a stream.
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_SSL:
      // Only failures before the handshake ended are refusals; later protocol errors close the
      // connection without this report.
      if (!m_established) {
        LogRefusal(OpenSslReason().c_str());
      }
      ERR_clear_error();
      errno = EPROTO;
      return -1;
    // Mostly SSL_ERROR_SYSCALL, a failure of the transport: it becomes ECONNRESET and is not
    // logged as a refusal, even during the handshake.
    default:
      ERR_clear_error();
      errno = ECONNRESET;
      return -1;
  }
}

void TlsStream::LogRefusal(const char* why) {
  // An empty result means that a report was made too recently; the peer's address is looked up
  // only when a line is written.
  if (const auto count = m_refusedLog.Occurred(std::chrono::steady_clock::now())) {
    LogInfo("refusing a connection from %s: no TLS 1.3 handshake (%s; %llu refused since the last report)",
            PeerAddress(m_fd).c_str(), why, static_cast<unsigned long long>(*count));
  }
}

}  // namespace jobd
