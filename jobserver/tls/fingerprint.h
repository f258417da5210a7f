// The fingerprint by which clients know a job server: the SHA-256 of the
// server's public key (its DER SubjectPublicKeyInfo), written "SHA256:"
// followed by 32 upper-case hex pairs joined by colons. The key, not the
// certificate, is what counts, so a certificate made anew for the same key
// keeps the fingerprint. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jobd::tls {

// The fingerprint written for a key's SHA-256 digest (32 bytes).
std::string FingerprintOf(std::span<const std::uint8_t, 32> digest);

// `text` in the canonical form when it is a fingerprint (the "SHA256:"
// prefix and the hex digits in either letter case, colons optional between
// pairs); nullopt otherwise.
std::optional<std::string> CanonicalFingerprint(std::string_view text);

}  // namespace jobd::tls
