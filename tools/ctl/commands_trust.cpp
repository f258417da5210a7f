// `server trust`: meets a job server over TLS and records its key in the
// known-servers file, as a person checks a host's key before SSH keeps it.
#include <cctype>
#include <iostream>

#include "client/client.h"
#include "client/known_servers.h"
#include "commands.h"
#include "lanvo/connections.h"
#include "report.h"
#include "tls/fingerprint.h"

namespace ctl {
namespace {

constexpr std::chrono::milliseconds kTrustLimit{5000};

// The TCP endpoint of HOST[:PORT]: the port given, else the connection
// list's TCP entry for the host, else the sharing default.
jobd::client::Endpoint TrustEndpoint(const HostPort& given) {
  jobd::client::Endpoint endpoint;
  endpoint.kind = jobd::client::Endpoint::Kind::kTcp;
  endpoint.host = given.host;
  endpoint.port = given.port.value_or(kSharePort);
  // A port on the command line settles the endpoint and the connection list is not consulted.
  if (!given.port) {
    const auto known = lanvo::FindConnection(given.host, "");
    if (known && known->endpoint.kind == lanvo::Endpoint::Kind::Tcp) {
      // The host is taken over along with the port, because an entry may give another address for
      // the name typed. The key is then recorded under that endpoint's name.
      endpoint.host = known->endpoint.host;
      endpoint.port = static_cast<std::uint16_t>(known->endpoint.port);
    }
  }
  return endpoint;
}

std::string Capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// A changed key is replaced only once the person has confirmed it: with
// --fingerprint, or by typing the new fingerprint on standard input after
// reading it where the peer shows it. Nothing read, or another one: refused.
void ConfirmNewKey(const PeerKey& key, const std::string& before) {
  if (key.expected) {
    return;
  }
  std::cerr << Capitalised(key.peer) << " shows a new key:\n  " << key.fingerprint << "\n(recorded for it: " << before
            << ").\nCheck it " << key.whereToCheck << " and type it to replace the recorded key: " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    std::cerr << '\n';
    throw UsageError(key.peer + " shows a new key " + key.fingerprint +
                     "; nothing was replaced: type it on standard input to confirm it, or give --fingerprint" +
                     key.givenHint);
  }
  if (jobd::tls::CanonicalFingerprint(line) != key.fingerprint) {
    throw ServiceError("the fingerprint typed is not the key " + key.peer + " shows (" + key.fingerprint +
                       "); nothing was replaced");
  }
}

}  // namespace

HostPort ParseHostPort(const std::string& text, std::string_view what) {
  HostPort parsed;
  std::string_view rest = text;
  const auto close = rest.find(']');
  const auto colon = rest.rfind(':');
  const bool bracketed = rest.starts_with('[') && close != std::string_view::npos;
  // Brackets make the port unambiguous: it exists only if the last colon directly follows the
  // closing one. Without brackets there must be exactly one colon. So [::1]:7000 gives host ::1
  // and port 7000, [::1] has no port, and a bare ::1 is taken whole as the host.
  const bool hasPort = bracketed ? colon == close + 1 : colon != std::string_view::npos && rest.find(':') == colon;
  if (hasPort) {
    const std::int64_t port = ParseNumber(rest.substr(colon + 1), 1, 65535, std::string(what) + " port");
    parsed.port = static_cast<std::uint16_t>(port);
    // The port is cut from the end, so close still points at the bracket when the address is taken
    // out below.
    rest = rest.substr(0, colon);
  }
  if (bracketed) {
    rest = rest.substr(1, close - 1);
  }
  parsed.host = std::string(rest);
  // Refuses an empty host, as in :7000 or [], and text after the bracket that is not a port, as in
  // [::1]x.
  if (parsed.host.empty() || (bracketed && close + 1 != text.size() && !hasPort)) {
    throw UsageError(std::string(what) + " " + text + " is not HOST or HOST:PORT ([ADDRESS]:PORT for IPv6)");
  }
  return parsed;
}

std::optional<std::string> FingerprintOption(const Invocation& invocation) {
  const std::optional<std::string> given = invocation.Text("--fingerprint");
  if (!given) return std::nullopt;
  std::optional<std::string> fingerprint = jobd::tls::CanonicalFingerprint(*given);
  if (!fingerprint) {
    throw UsageError("--fingerprint " + *given + " is not SHA256: and 32 hex pairs");
  }
  return fingerprint;
}

int RecordPeerKey(const Invocation& invocation, const PeerKey& key) {
  if (key.expected && *key.expected != key.fingerprint) {
    throw ServiceError(key.peer + " shows the key " + key.fingerprint + ", not " + *key.expected +
                       "; nothing was recorded");
  }
  const auto peers = key.printers ? jobd::client::Peers::kPrinters : jobd::client::Peers::kJobServers;
  std::string problem;
  const auto known = jobd::client::ReadKnownServers(key.file, problem, peers);
  if (!known) {
    throw ServiceError(problem);
  }
  std::string before;
  for (const jobd::client::KnownServer& entry : *known) {
    before = entry.server == key.name ? entry.fingerprint : before;
  }
  if (!before.empty() && before != key.fingerprint) {
    if (!invocation.Has("--replace")) {
      throw ServiceError(key.peer + " shows the key " + key.fingerprint + ", but " + key.file + " holds " + before +
                         " for it; check the new key " + key.whereToCheck + " and give --replace to record it");
    }
    ConfirmNewKey(key, before);
  }
  if (!jobd::client::RecordKnownServer(key.file, key.name, key.fingerprint, true, problem, peers)) {
    throw ServiceError(problem);
  }
  Value report = Value::Record();
  report.Set(key.reportField, key.name).Set("fingerprint", key.fingerprint).Set("file", key.file);
  report.Set("recorded", before.empty() ? "new" : before == key.fingerprint ? "already" : "replaced");
  PrintReport(invocation, report);
  return kExitOk;
}

int RunServerTrust(const Invocation& invocation) {
  const jobd::client::Endpoint endpoint = TrustEndpoint(ParseHostPort(invocation.Arguments()[0], "HOST"));
  // A bad --fingerprint is refused before anyone is asked.
  const std::optional<std::string> expected = FingerprintOption(invocation);
  const std::string server = jobd::client::KnownServerName(endpoint);
  jobd::client::Options options;
  options.connectLimit = kTrustLimit;
  options.callLimit = kTrustLimit;
  jobd::client::Connection connection;
  std::string fingerprint;
  if (const std::uint32_t status = connection.FetchServerKey(endpoint, options, &fingerprint); status != 0) {
    const std::string& problem = connection.Problem();
    throw ServiceError((problem.empty() ? "no job server answers at " + server : problem) + " (" +
                       jobd::client::StatusName(status) + ")");
  }
  PeerKey key;
  key.peer = "the job server at " + server;
  key.name = server;
  key.fingerprint = fingerprint;
  key.expected = expected;
  key.whereToCheck = "on that machine (kestravon-jobd --fingerprint)";
  key.givenHint = " with the key kestravon-jobd --fingerprint shows on that machine";
  key.file = jobd::client::DefaultKnownServersFile();
  return RecordPeerKey(invocation, key);
}

}  // namespace ctl
