// Public key fingerprints.
#include "tls/fingerprint.h"

#include <openssl/sha.h>

#include <cctype>

namespace jobd::tls {
namespace {

// Writes a digest as a fingerprint and brings typed fingerprints to that same form, so that two
// can be compared as plain strings.
constexpr std::string_view kPrefix = "SHA256:";
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string FingerprintOf(std::span<const std::uint8_t, 32> digest) {
  std::string text(kPrefix);
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text += i == 0 ? "" : ":";
    // High half first: 0xA7 gives index 10, "A", then index 7, "7".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

std::optional<std::string> CanonicalFingerprint(std::string_view text) {
  if (text.size() < kPrefix.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != kPrefix[i]) {
      return std::nullopt;
    }
  }
  std::string digits;
  for (std::size_t i = kPrefix.size(); i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    // A colon is skipped only between complete pairs: "AB:CD" passes, while in "A:BCD" the colon
    // reaches the hex check and is refused, as are leading, doubled and trailing ones.
    const bool pairEnd = digits.size() % 2 == 0 && !digits.empty();
    if (c == ':' && pairEnd && i + 1 < text.size() && text[i - 1] != ':') {
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
    digits += c;
  }
  // 32 digest bytes make 64 digits; shorter or longer input is refused.
  if (digits.size() != 2 * SHA256_DIGEST_LENGTH) {
    return std::nullopt;
  }
  std::string canonical(kPrefix);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    canonical += (i == 0 ? "" : ":") + digits.substr(i, 2);
  }
  return canonical;
}

}  // namespace jobd::tls
