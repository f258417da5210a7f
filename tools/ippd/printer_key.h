// The key of an ipps:// printer, pinned as the job servers' keys are
// (client/known_servers.h): the first connection records the SHA-256 of the
// key its certificate carries in known_printers beside the profile, one
// line "HOST:PORT SHA256:..." per printer; later connections must show the
// same key. A printer's certificate is usually self-signed, so no authority
// vouches for it: the recorded key is what names the printer. Any thread
// (each check reads the file afresh).
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>

namespace ippd {

// Where a printer URI points: ipp://HOST[:PORT]/PATH or ipps://...
struct PrinterAddress {
  std::string host;
  int port = 631;
  bool encrypted = false;  // ipps://
};
// nullopt for anything that is not an ipp:// or ipps:// URI with a host.
std::optional<PrinterAddress> AddressOf(const std::string& uri);

// The name the printer's key is recorded under: its host in the one form
// the job servers' file uses, a colon and the port.
std::string KeyName(const PrinterAddress& address);

// The fingerprint ("SHA256:...") of the key in the certificate that the
// connection's peer showed; empty when it showed none.
std::string PeerKeyFingerprint(http_t* http);

struct KeyCheck {
  enum class Verdict { kKnown, kRecorded, kRefused };
  Verdict verdict = Verdict::kRefused;
  // For kRecorded, what was recorded; for kRefused, the one sentence that
  // names the printer and says how to accept its new key.
  std::string sentence;
};

// The pinning rule for the printer `uri` (recorded as `name`) showing
// `fingerprint`, with the file `file`: known when the file holds it for the
// printer, recorded when the file has no line for it, refused when the
// line holds another key or the file cannot be used.
KeyCheck CheckPrinterKey(const std::string& file, const std::string& name, const std::string& uri,
                         const std::string& fingerprint);

// Connects to the printer over TLS (for at most 5 s) and gives its key's
// fingerprint, recording nothing; empty with `problem` when it cannot.
std::string FetchPrinterKey(const PrinterAddress& address, std::string& problem);

}  // namespace ippd
