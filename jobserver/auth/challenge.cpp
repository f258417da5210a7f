// HMAC-SHA256 challenge and response on OpenSSL's libcrypto.
#include "auth/challenge.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>

namespace jobd::auth {
namespace {

// Derives keys from a secret and lets both ends prove they know it over one shared message.
// MakeVerifier reduces the secret to a stored key and a server key; ClientProof is checked by
// VerifyClientProof, and ServerSignature is compared with what ExpectedServerSignature computes
// from the secret. Both ends must use the same salt and iteration count and build the message from
// identical inputs, or the results differ. The decoy functions derive a verifier from a key and a
// user name, with no secret involved.
constexpr std::string_view kLabel = "kestravon-jobd auth 2";

Key Hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Key out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length);
  return out;
}

Key Hmac(std::span<const std::uint8_t> key, std::string_view text) {
  return Hmac(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Key Sha256(std::span<const std::uint8_t> data) {
  Key out{};
  SHA256(data.data(), data.size(), out.data());
  return out;
}

Key SaltedKey(std::string_view secret, const Salt& salt, std::uint32_t iterations) {
  Key out{};
  // The count is capped because OpenSSL takes an int: 3000000000 would otherwise turn negative in
  // the cast.
  PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt.data(), static_cast<int>(salt.size()),
                    static_cast<int>(std::min<std::uint32_t>(iterations, INT_MAX)), EVP_sha256(),
                    static_cast<int>(out.size()), out.data());
  return out;
}

// Applying the same mask twice restores the input: 0x5A ^ 0x3C = 0x66, and 0x66 ^ 0x3C = 0x5A.
// VerifyClientProof relies on this.
Key Xor(const Key& a, const Key& b) {
  Key out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  }
  return out;
}

}  // namespace

bool RandomBytes(std::span<std::uint8_t> out) { return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1; }

Verifier MakeVerifier(std::string_view secret, const Salt& salt, std::uint32_t iterations) {
  Key salted = SaltedKey(secret, salt, iterations);
  Verifier verifier;
  verifier.salt = salt;
  verifier.iterations = iterations;
  verifier.storedKey = Sha256(Hmac(salted, "Client Key"));
  verifier.serverKey = Hmac(salted, "Server Key");
  // Both keys derive from the salted key, so it is wiped; OPENSSL_cleanse is not optimised away as
  // a plain fill may be.
  OPENSSL_cleanse(salted.data(), salted.size());
  return verifier;
}

std::vector<std::uint8_t> AuthMessage(std::string_view user, const Nonce& clientNonce, const Nonce& serverNonce,
                                      const Binding& binding) {
  std::vector<std::uint8_t> message(kLabel.begin(), kLabel.end());
  message.push_back(0);
  message.insert(message.end(), user.begin(), user.end());
  // Marks where the variable-length name ends and the nonces begin. Changing this layout
  // invalidates proofs from peers that keep the old one.
  message.push_back(0);
  message.insert(message.end(), clientNonce.begin(), clientNonce.end());
  message.insert(message.end(), serverNonce.begin(), serverNonce.end());
  message.insert(message.end(), binding.channel.begin(), binding.channel.end());
  message.insert(message.end(), binding.serverKey.begin(), binding.serverKey.end());
  return message;
}

Key ClientProof(std::string_view secret, const Salt& salt, std::uint32_t iterations,
                std::span<const std::uint8_t> message) {
  const Key clientKey = Hmac(SaltedKey(secret, salt, iterations), "Client Key");
  return Xor(clientKey, Hmac(Sha256(clientKey), message));
}

Key ExpectedServerSignature(std::string_view secret, const Salt& salt, std::uint32_t iterations,
                            std::span<const std::uint8_t> message) {
  return Hmac(Hmac(SaltedKey(secret, salt, iterations), "Server Key"), message);
}

bool VerifyClientProof(const Verifier& verifier, std::span<const std::uint8_t> message, const Key& proof) {
  // The proof unmasked with the stored key's signature gives the client key,
  // whose hash must be the stored key.
  const Key clientKey = Xor(proof, Hmac(verifier.storedKey, message));
  const Key stored = Sha256(clientKey);
  // The comparison time does not depend on where the first differing byte lies.
  return CRYPTO_memcmp(stored.data(), verifier.storedKey.data(), stored.size()) == 0;
}

Key ServerSignature(const Verifier& verifier, std::span<const std::uint8_t> message) {
  return Hmac(verifier.serverKey, message);
}

Salt DecoySalt(const Key& decoyKey, std::string_view user) {
  const Key mac = Hmac(decoyKey, user);
  Salt salt{};
  // Copies the leading bytes of the MAC, so a salt must not be longer than a Key. The same key and
  // name give the same salt on every call.
  std::copy_n(mac.begin(), salt.size(), salt.begin());
  return salt;
}

Verifier DecoyVerifier(const Key& decoyKey, std::string_view user) {
  Verifier verifier;
  verifier.salt = DecoySalt(decoyKey, user);
  verifier.iterations = kDefaultIterations;
  const Key userKey = Hmac(decoyKey, user);
  // Comes straight from an HMAC instead of from hashing a client key, so no matching client key is
  // known.
  verifier.storedKey = Hmac(userKey, "Stored Key");
  verifier.serverKey = Hmac(userKey, "Server Key");
  return verifier;
}

}  // namespace jobd::auth
