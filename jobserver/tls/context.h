// What both sides of the job server's TLS set up alike: a TLS 1.3 context
// with the same rules, the fingerprint of a key, and the values a login is
// bound to (the channel's exporter value and the server key's digest).
// Contexts may be shared between threads; a connection belongs to one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct evp_pkey_st;
struct ssl_ctx_st;
struct ssl_st;

namespace jobd::tls {

using Digest = std::array<std::uint8_t, 32>;

enum class Side { kClient, kServer };

// A context for TLS 1.3 only, without session cache or tickets (each
// connection makes a full handshake), whose writes may be partial and
// retried from a moved buffer. Null when OpenSSL cannot make one.
ssl_ctx_st* NewContext(Side side);

// SHA-256 of the key's DER SubjectPublicKeyInfo; nullopt when it has none.
std::optional<Digest> KeyDigest(evp_pkey_st* key);
// The key's fingerprint ("SHA256:AB:..."); empty when it has none.
std::string KeyFingerprint(evp_pkey_st* key);
// The fingerprint of the key a DER certificate carries, as a TLS peer that
// is not a job server (an ipps:// printer) shows it; empty when the bytes
// are not a certificate.
std::string CertificateKeyFingerprint(std::span<const std::uint8_t> der);
// The digest of the key the peer's certificate carries.
std::optional<Digest> PeerKeyDigest(ssl_st* ssl);

// The channel binding of an established connection: the TLS exporter value
// of RFC 9266 (label "EXPORTER-Channel-Binding", no context, 32 bytes),
// the same on both ends of one TLS channel and different on any other.
std::optional<Digest> ChannelBinding(ssl_st* ssl);

}  // namespace jobd::tls
