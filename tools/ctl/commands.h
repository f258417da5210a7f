// kestravon-ctl's commands: the table the command line is matched against,
// and one handler per command (each returns the exit status or throws a
// UsageError or ServiceError). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace ctl {

std::span<const CommandInfo> CommandTable();

int RunSetup(const Invocation& invocation);

// The TCP port a shared job server listens on unless told otherwise.
constexpr std::uint16_t kSharePort = 7010;
// "HOST" or "HOST:PORT" (an IPv6 address in brackets) as given to --default-server or server trust.
struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
};
// UsageError naming `what` when the text is not one.
HostPort ParseHostPort(const std::string& text, std::string_view what);

// --fingerprint in canonical form; UsageError when it is not a fingerprint.
std::optional<std::string> FingerprintOption(const Invocation& invocation);
// A key a peer (a job server, a printer) showed, to be recorded as trusted.
struct PeerKey {
  std::string peer;         // the sentences' subject: "the job server at office:7010"
  std::string name;         // the name it is recorded under
  std::string fingerprint;  // the key the peer shows
  std::optional<std::string> expected;  // --fingerprint, canonical
  std::string whereToCheck;  // where a person reads the new key: "on that machine (kestravon-jobd --fingerprint)"
  std::string givenHint;     // what --fingerprint takes, when more needs saying; empty otherwise
  std::string file;          // the known-peers file
  bool printers = false;     // the known-printers file rather than the known-servers one
  const char* reportField = "server";
};
// Records the key: a new one at once, a changed one only with --replace and
// the person's confirmation (--fingerprint, or typed on standard input);
// prints the report. ServiceError or UsageError otherwise, nothing recorded.
int RecordPeerKey(const Invocation& invocation, const PeerKey& key);
// --device-uri as given: an ipp:// or ipps:// URI, or empty for none, or
// the number or name of a printer `printers` lists, for its URI (UsageError
// otherwise); nullopt when the option is not given.
std::optional<std::string> DeviceUriOption(const Invocation& invocation);
// Records the real printer to follow in the profile; empty removes it.
void WriteDeviceUri(const std::string& uri);

// A printer or CUPS queue libcups finds (printer-uri-supported for a
// queue, else the printer's own URI, an announced one's found by asking it).
struct FoundPrinter {
  std::string name;  // the destination's name, as lpstat and lp know it
  std::string info;  // printer-info, as the printer describes itself
  std::string uri;   // ipp:// or ipps://, as the printer bridge follows it
  bool queue = false;
};
// The printers found within `waitMs`, queues first, each kind by name.
std::vector<FoundPrinter> FindPrinters(int waitMs);
// The URI of the printer `choice` (its number in that list, or its name, in
// any letter case) names; UsageError naming `option` when none.
std::string ChosenPrinterUri(const std::string& choice, std::string_view option);

int RunPrinters(const Invocation& invocation);
int RunPrintersTrust(const Invocation& invocation);

int RunDeviceAttach(const Invocation& invocation);
int RunDeviceDetach(const Invocation& invocation);
int RunDeviceSet(const Invocation& invocation);
int RunDeviceBits(const Invocation& invocation);
int RunDeviceCassette(const Invocation& invocation);
int RunDeviceShow(const Invocation& invocation);
int RunDeviceSupplies(const Invocation& invocation);
int RunDeviceSuppliesSet(const Invocation& invocation);

int RunJob(const Invocation& invocation);
int RunJobShow(const Invocation& invocation);

int RunInboxAdd(const Invocation& invocation);
int RunInboxClear(const Invocation& invocation);
int RunFailedAdd(const Invocation& invocation);
int RunFailedExamineAll(const Invocation& invocation);
int RunFailedClear(const Invocation& invocation);

int RunAppHold(const Invocation& invocation);
int RunServerShow(const Invocation& invocation);
int RunServerTrust(const Invocation& invocation);
int RunServerGet(const Invocation& invocation);
int RunServerStrings(const Invocation& invocation);
int RunEvents(const Invocation& invocation);

int RunSecretSet(const Invocation& invocation);
int RunSecretRemove(const Invocation& invocation);

}  // namespace ctl
