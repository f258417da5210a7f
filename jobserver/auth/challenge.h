// Challenge and response for logins over TCP, in the manner of SCRAM with
// SHA-256: the server keeps only keys derived from a user's secret, the
// secret never travels, and each side proves itself with an HMAC-SHA256 over
// both nonces. Client-side helpers are here too, for clients and tests.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace jobd::auth {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 32;
constexpr std::size_t kKeySize = 32;
// PBKDF2 rounds for new secrets, and the range a stored secret may have
// (clients do not believe more than the maximum).
constexpr std::uint32_t kDefaultIterations = 100000;
constexpr std::uint32_t kMinIterations = 10000;
constexpr std::uint32_t kMaxIterations = 1000000;

using Salt = std::array<std::uint8_t, kSaltSize>;
using Nonce = std::array<std::uint8_t, kNonceSize>;
using Key = std::array<std::uint8_t, kKeySize>;

// What the server stores for a user: salt, rounds and two derived keys.
struct Verifier {
  Salt salt{};
  std::uint32_t iterations = 0;
  Key storedKey{};  // SHA-256 of the client key
  Key serverKey{};
};

// Fills `out` from the system's random source. False when it cannot.
bool RandomBytes(std::span<std::uint8_t> out);

// The keys to store for `secret`.
Verifier MakeVerifier(std::string_view secret, const Salt& salt, std::uint32_t iterations);

// What a login is made for, so that a proof given to one server or over one
// TLS channel proves nothing on another: the channel's binding (the TLS
// exporter value of RFC 9266) and the SHA-256 of the server's public key.
// The client sends the two as it sees them beside its proof; a server that
// sees others refuses the login as relayed before checking the proof.
struct Binding {
  Key channel{};
  Key serverKey{};
};

// The text both sides sign: a label, the user name, the client's and the
// server's nonce, and the binding.
std::vector<std::uint8_t> AuthMessage(std::string_view user, const Nonce& clientNonce, const Nonce& serverNonce,
                                      const Binding& binding);

// Client side: the proof to send, and the server signature to expect.
Key ClientProof(std::string_view secret, const Salt& salt, std::uint32_t iterations,
                std::span<const std::uint8_t> message);
Key ExpectedServerSignature(std::string_view secret, const Salt& salt, std::uint32_t iterations,
                            std::span<const std::uint8_t> message);

// Server side: whether the proof shows knowledge of the secret (compared in
// constant time), and the signature that proves the server to the client.
bool VerifyClientProof(const Verifier& verifier, std::span<const std::uint8_t> message, const Key& proof);
Key ServerSignature(const Verifier& verifier, std::span<const std::uint8_t> message);

// A salt for a user who has no secret, stable under one decoy key, so that
// the challenge does not tell which users exist.
Salt DecoySalt(const Key& decoyKey, std::string_view user);
// What a proof for a user without a secret is checked against: the decoy
// salt, the default rounds and keys made from the decoy key, so that an
// unknown user takes the same path and time as a known one. The caller
// refuses the proof whatever the check says.
Verifier DecoyVerifier(const Key& decoyKey, std::string_view user);

}  // namespace jobd::auth
