// Printer keys in the known-printers file.
#include "printer_key.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/known_servers.h"
#include "tls/context.h"

namespace ippd {
namespace {

// Splits a printer URI into an address, takes the fingerprint of the key a TLS peer shows, and
// compares it with the line recorded under the printer's host and port. Fetching a key and judging
// it are separate steps, joined by the caller, who passes on the name and the fingerprint. Nothing
// is remembered here between calls: what lasts is in the file. Failures come back as an empty
// value or a sentence.
constexpr int kFetchLimitMs = 5000;

}  // namespace

std::optional<PrinterAddress> AddressOf(const std::string& uri) {
  std::array<char, 32> scheme{};
  std::array<char, 256> user{}, host{}, resource{};
  PrinterAddress address;
  const http_uri_status_t parsed =
      httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme.data(), scheme.size(), user.data(), user.size(),
                      host.data(), host.size(), &address.port, resource.data(), resource.size());
  const std::string_view kind = scheme.data();
  if (parsed < HTTP_URI_STATUS_OK || (kind != "ipp" && kind != "ipps") || host[0] == '\0') {
    return std::nullopt;
  }
  address.host = host.data();
  address.encrypted = kind == "ipps";
  return address;
}

std::string KeyName(const PrinterAddress& address) {
  return jobd::client::CanonicalHost(address.host) + ":" + std::to_string(address.port);
}

std::string PeerKeyFingerprint(http_t* http) {
  cups_array_t* credentials = nullptr;
  if (http == nullptr || httpCopyCredentials(http, &credentials) != 0 || credentials == nullptr) {
    return std::string();
  }
  // The peer's own certificate comes first, before any that vouch for it.
  const auto* own = static_cast<const http_credential_t*>(cupsArrayFirst(credentials));
  std::string fingerprint;
  // The hash is taken before the list is freed, because `own` points into it.
  if (own != nullptr && own->data != nullptr) {
    fingerprint = jobd::tls::CertificateKeyFingerprint(
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(own->data), own->datalen));
  }
  httpFreeCredentials(credentials);
  return fingerprint;
}

KeyCheck CheckPrinterKey(const std::string& file, const std::string& name, const std::string& uri,
                         const std::string& fingerprint) {
  using jobd::client::Peers;
  // The verdict starts as kRefused, so each early return that sets only a sentence refuses the
  // printer.
  KeyCheck check;
  std::string problem;
  const auto known = jobd::client::ReadKnownServers(file, problem, Peers::kPrinters);
  if (!known) {
    check.sentence = problem;
    return check;
  }
  const auto line = std::find_if(known->begin(), known->end(),
                                 [&name](const jobd::client::KnownServer& entry) { return entry.server == name; });
  if (line == known->end()) {
    // A key that could not be written down is refused too; otherwise each later connection would
    // count as the first and accept whatever key it met.
    if (!jobd::client::RecordKnownServer(file, name, fingerprint, false, problem, Peers::kPrinters)) {
      check.sentence = problem;
      return check;
    }
    check.verdict = KeyCheck::Verdict::kRecorded;
    check.sentence = "recorded the key " + fingerprint + " of the printer at " + name + " in " + file;
    return check;
  }
  if (line->fingerprint == fingerprint) {
    check.verdict = KeyCheck::Verdict::kKnown;
    return check;
  }
  // The recorded line stays as it is, so the refusal repeats until the file or the printer's key
  // changes.
  check.sentence = "the printer at " + name + " (" + uri + ") shows the key " + fingerprint +
                   ", not the one recorded for it in " + file + " (" + line->fingerprint +
                   "); if its certificate was made anew, check its key and run kestravon-ctl printers trust " + uri +
                   " --replace, otherwise someone may be in between";
  return check;
}

std::string FetchPrinterKey(const PrinterAddress& address, std::string& problem) {
  // Encryption is demanded whatever `address.encrypted` says, since without TLS there is no
  // certificate to read.
  http_t* http = httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_ALWAYS, 1,
                              kFetchLimitMs, nullptr);
  const std::string name = KeyName(address);
  if (http == nullptr) {
    const char* why = cupsLastErrorString();
    problem = "no printer answers over TLS at " + name + (why != nullptr ? " (" + std::string(why) + ")" : "");
    return std::string();
  }
  std::string fingerprint = PeerKeyFingerprint(http);
  httpClose(http);
  // `problem` is written only on failure, so callers should test the returned fingerprint for
  // emptiness.
  if (fingerprint.empty()) {
    problem = "the printer at " + name + " showed no certificate";
  }
  return fingerprint;
}

}  // namespace ippd
