// `server trust`: meets a job server over TLS and records its key in the
// known-servers file, as a person checks a host's key before SSH keeps it.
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
  if (!given.port) {
    const auto known = lanvo::FindConnection(given.host, "");
    if (known && known->endpoint.kind == lanvo::Endpoint::Kind::Tcp) {
      endpoint.host = known->endpoint.host;
      endpoint.port = static_cast<std::uint16_t>(known->endpoint.port);
    }
  }
  return endpoint;
}

// A changed key is replaced only once the person has confirmed it: with
// --fingerprint, or by typing the new fingerprint on standard input after
// reading it on the server machine. Nothing read, or another one: refused.
void ConfirmNewKey(const std::string& server, const std::string& before, const std::string& fingerprint,
                   bool given) {
  if (given) {
    return;
  }
  std::cerr << "The job server at " << server << " shows a new key:\n  " << fingerprint << "\n(recorded for it: "
            << before << ").\nCheck it on that machine (kestravon-jobd --fingerprint) and type it to replace the "
            << "recorded key: " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    std::cerr << '\n';
    throw UsageError("the job server at " + server + " shows a new key " + fingerprint +
                     "; nothing was replaced: type it on standard input to confirm it, or give --fingerprint with "
                     "the key kestravon-jobd --fingerprint shows on that machine");
  }
  if (jobd::tls::CanonicalFingerprint(line) != fingerprint) {
    throw ServiceError("the fingerprint typed is not the key the job server at " + server + " shows (" +
                       fingerprint + "); nothing was replaced");
  }
}

}  // namespace

HostPort ParseHostPort(const std::string& text, std::string_view what) {
  HostPort parsed;
  std::string_view rest = text;
  const auto close = rest.find(']');
  const auto colon = rest.rfind(':');
  const bool bracketed = rest.starts_with('[') && close != std::string_view::npos;
  const bool hasPort = bracketed ? colon == close + 1 : colon != std::string_view::npos && rest.find(':') == colon;
  if (hasPort) {
    const std::int64_t port = ParseNumber(rest.substr(colon + 1), 1, 65535, std::string(what) + " port");
    parsed.port = static_cast<std::uint16_t>(port);
    rest = rest.substr(0, colon);
  }
  if (bracketed) {
    rest = rest.substr(1, close - 1);
  }
  parsed.host = std::string(rest);
  if (parsed.host.empty() || (bracketed && close + 1 != text.size() && !hasPort)) {
    throw UsageError(std::string(what) + " " + text + " is not HOST or HOST:PORT ([ADDRESS]:PORT for IPv6)");
  }
  return parsed;
}

int RunServerTrust(const Invocation& invocation) {
  const jobd::client::Endpoint endpoint = TrustEndpoint(ParseHostPort(invocation.Arguments()[0], "HOST"));
  std::optional<std::string> expected;
  if (const std::optional<std::string> given = invocation.Text("--fingerprint")) {
    expected = jobd::tls::CanonicalFingerprint(*given);
    if (!expected) {
      throw UsageError("--fingerprint " + *given + " is not SHA256: and 32 hex pairs");
    }
  }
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
  if (expected && *expected != fingerprint) {
    throw ServiceError("the job server at " + server + " shows the key " + fingerprint + ", not " + *expected +
                       "; nothing was recorded");
  }
  const std::string file = jobd::client::DefaultKnownServersFile();
  std::string problem;
  const auto known = jobd::client::ReadKnownServers(file, problem);
  if (!known) {
    throw ServiceError(problem);
  }
  std::string before;
  for (const jobd::client::KnownServer& entry : *known) {
    before = entry.server == server ? entry.fingerprint : before;
  }
  if (!before.empty() && before != fingerprint) {
    if (!invocation.Has("--replace")) {
      throw ServiceError("the job server at " + server + " shows the key " + fingerprint + ", but " + file +
                         " holds " + before + " for it; check the new key on that machine (kestravon-jobd "
                         "--fingerprint) and give --replace to record it");
    }
    ConfirmNewKey(server, before, fingerprint, expected.has_value());
  }
  if (!jobd::client::RecordKnownServer(file, server, fingerprint, true, problem)) {
    throw ServiceError(problem);
  }
  Value report = Value::Record();
  report.Set("server", server).Set("fingerprint", fingerprint).Set("file", file);
  report.Set("recorded", before.empty() ? "new" : before == fingerprint ? "already" : "replaced");
  PrintReport(invocation, report);
  return kExitOk;
}

}  // namespace ctl
