// TLS contexts, key digests and channel bindings on OpenSSL.
#include "tls/context.h"

#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string_view>

#include "tls/fingerprint.h"

namespace jobd::tls {
namespace {

// Sets up TLS 1.3 contexts and derives the values that identify a peer's key or a channel. The
// fingerprint functions and PeerKeyDigest all go through KeyDigest, so they agree for the same
// key. Failed OpenSSL calls clear the thread's error queue, since leftover entries could mislead a
// later SSL_get_error.
constexpr std::string_view kBindingLabel = "EXPORTER-Channel-Binding";

}  // namespace

// The caller owns the result and releases it with SSL_CTX_free. Setting the minimum and maximum to
// the same version leaves no other to negotiate.
ssl_ctx_st* NewContext(Side side) {
  SSL_CTX* context = SSL_CTX_new(side == Side::kServer ? TLS_server_method() : TLS_client_method());
  if (context == nullptr) {
    return nullptr;
  }
  const bool set = SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1 &&
                   SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1 &&
                   SSL_CTX_set_num_tickets(context, 0) == 1;
  if (!set) {
    SSL_CTX_free(context);
    ERR_clear_error();
    return nullptr;
  }
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
  // A connection's output buffer grows between a write that must wait and its retry.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The server's certificate is never checked against an authority: clients pin its key.
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  return context;
}

std::optional<Digest> KeyDigest(evp_pkey_st* key) {
  // With a null `der`, i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free below. A
  // null key counts as length 0.
  unsigned char* der = nullptr;
  const int length = key != nullptr ? i2d_PUBKEY(key, &der) : 0;
  if (length <= 0) {
    ERR_clear_error();
    return std::nullopt;
  }
  Digest digest{};
  SHA256(der, static_cast<std::size_t>(length), digest.data());
  OPENSSL_free(der);
  return digest;
}

std::string KeyFingerprint(evp_pkey_st* key) {
  const auto digest = KeyDigest(key);
  return digest ? FingerprintOf(*digest) : std::string();
}

std::string CertificateKeyFingerprint(std::span<const std::uint8_t> der) {
  // d2i_X509 advances the pointer it is given, so it gets a copy.
  const unsigned char* next = der.data();
  X509* certificate = d2i_X509(nullptr, &next, static_cast<long>(der.size()));
  if (certificate == nullptr) {
    ERR_clear_error();
    return std::string();
  }
  std::string fingerprint = KeyFingerprint(X509_get0_pubkey(certificate));
  X509_free(certificate);
  return fingerprint;
}

// The get1 call gives a reference to release, while the get0 key is borrowed from the certificate
// and must be used before X509_free, which accepts null.
std::optional<Digest> PeerKeyDigest(ssl_st* ssl) {
  X509* certificate = SSL_get1_peer_certificate(ssl);
  const auto digest = certificate != nullptr ? KeyDigest(X509_get0_pubkey(certificate)) : std::nullopt;
  X509_free(certificate);
  return digest;
}

std::optional<Digest> ChannelBinding(ssl_st* ssl) {
  Digest binding{};
  if (SSL_export_keying_material(ssl, binding.data(), binding.size(), kBindingLabel.data(), kBindingLabel.size(),
                                 nullptr, 0, 0) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return binding;
}

}  // namespace jobd::tls
