// The connection list in the profile: parsing and formatting its entries,
// reading it in order, and finding this machine's job server.
#include "lanvo/connections.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "corsyn/profile_snapshot.h"
#include "daemon/paths.h"

namespace lanvo {
namespace {

// Turns profile text into Connection records and back. The public readers load one snapshot of the
// profile and hand it to the helpers ending in "In", so the values within one result come from the
// same read. ReadConnections passes each numbered entry through ParseConnection and SameServer,
// and FindConnection searches the list it returns. Nothing is kept between calls, so a changed
// profile shows at the next one.
constexpr const char* kNetworkSection = "Kestravon Network Services";
constexpr const char* kJobServerSection = "Kestravon Job Server";
constexpr const char* kConnectionsSection = "Kestravon Connections";
constexpr const char* kLocalDdsName = "Kestravon";
// The list ends at the first missing "ServerN"; this bounds a list that
// does not end.
constexpr int kMaxConnections = 1024;

// A value as ReadProfileStr gives it in 1024 bytes; "" when absent.
constexpr std::size_t kMaxValueLength = 1023;

// An absent key and an empty value both give "", so callers that test for empty treat a blank
// setting as not set.
std::string ProfileText(const corsyn::ProfileDocument& profile, const char* section, const char* key) {
  const char* value = profile.Find(section, key);
  return value != nullptr ? std::string(value).substr(0, kMaxValueLength) : std::string();
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of blanks alone has to leave here: substr with npos as its start would throw.
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Folds only A to Z, whatever the locale; other bytes must match exactly. The size test comes
// first because std::equal takes no end for b.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The endpoint is left out, so a second entry for the same server at another address counts as a
// duplicate.
bool SameServer(const Connection& a, const Connection& b) {
  return EqualNoCase(a.hostName, b.hostName) && EqualNoCase(a.ddsName, b.ddsName);
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  Endpoint endpoint;
  if (text.starts_with("unix:")) {
    endpoint.kind = Endpoint::Kind::Unix;
    endpoint.path = std::string(text.substr(5));
    return endpoint.path.empty() ? std::nullopt : std::optional(endpoint);
  }
  if (!text.starts_with("tcp:")) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(4);
  // The last colon starts the port, which leaves an IPv6 host whole: "[::1]:7000" splits into
  // "[::1]" and "7000", and the brackets then come off to give "::1".
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return std::nullopt;
  }
  const std::string_view port = rest.substr(colon + 1);
  const auto [end, problem] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
  // from_chars stops at the first non-digit without an error, so the end test is what refuses
  // "80x". An empty port fails as a conversion error.
  if (problem != std::errc{} || end != port.data() + port.size() || endpoint.port < 1 || endpoint.port > 65535) {
    return std::nullopt;
  }
  std::string_view host = rest.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  endpoint.kind = Endpoint::Kind::Tcp;
  endpoint.host = std::string(host);
  return endpoint;
}

// A configured name is returned whole, dots included; only the system's name is shortened,
// "build7.example.org" to "build7".
std::string LocalHostNameIn(const corsyn::ProfileDocument& profile) {
  if (std::string configured = ProfileText(profile, kNetworkSection, "Host Name"); !configured.empty()) {
    return configured;
  }
  char name[256] = {};
  // The zeroed array and the byte held back keep the name terminated even if the system cuts it.
  if (::gethostname(name, sizeof name - 1) != 0) {
    return "localhost";
  }
  const std::string_view full = name;
  return std::string(full.substr(0, full.find('.')));
}

Connection LocalServerIn(const corsyn::ProfileDocument& profile) {
  Connection local;
  local.hostName = LocalHostNameIn(profile);
  local.ddsName = kLocalDdsName;
  local.endpoint.kind = Endpoint::Kind::Unix;
  local.endpoint.path = ProfileText(profile, kJobServerSection, "Socket");
  if (local.endpoint.path.empty()) {
    local.endpoint.path = jobd::DefaultSocketPath(kLocalDdsName);
  }
  return local;
}

}  // namespace

std::string LocalHostName() { return LocalHostNameIn(corsyn::LoadProfile()); }

Connection LocalServer() { return LocalServerIn(corsyn::LoadProfile()); }

std::vector<Connection> ReadConnections() {
  // One read of the profile for the whole list, however long.
  const corsyn::ProfileDocument profile = corsyn::LoadProfile();
  std::vector<Connection> connections;
  const char* installed = profile.Find(kNetworkSection, "Server Installed");
  if (installed != nullptr && corsyn::ProfileDecimal(installed) != 0) {
    connections.push_back(LocalServerIn(profile));
  }
  // Only a missing key ends the list: with Server1, Server2 and Server4 stored, Server4 is never
  // reached.
  for (int number = 1; number <= kMaxConnections; ++number) {
    const std::string key = "Server" + std::to_string(number);
    const char* entry = profile.Find(kConnectionsSection, key.c_str());
    if (entry == nullptr) {
      break;
    }
    // An entry that does not parse, or names a server already listed, is
    // passed over; the rest of the list still counts.
    const std::optional<Connection> parsed = ParseConnection(std::string(entry).substr(0, kMaxValueLength));
    // The first entry for a server wins, and the local server pushed above takes part, so a listed
    // entry cannot replace its socket.
    if (parsed && std::none_of(connections.begin(), connections.end(),
                               [&parsed](const Connection& known) { return SameServer(known, *parsed); })) {
      connections.push_back(*parsed);
    }
  }
  return connections;
}

std::optional<Connection> FindConnection(const std::string& host, const std::string& ddsName) {
  for (Connection& connection : ReadConnections()) {
    if (EqualNoCase(connection.hostName, host) && (ddsName.empty() || EqualNoCase(connection.ddsName, ddsName))) {
      // The list is a temporary owned by this loop, so the match can be moved out of it.
      return std::move(connection);
    }
  }
  return std::nullopt;
}

// "alpha, Main ,tcp:beta:7000" gives host "alpha", DDS name "Main" and port 7000 on "beta".
// Further commas stay in the endpoint, so a socket path may contain them.
std::optional<Connection> ParseConnection(const std::string& text) {
  const auto firstComma = text.find(',');
  const auto secondComma = firstComma == std::string::npos ? std::string::npos : text.find(',', firstComma + 1);
  if (secondComma == std::string::npos) {
    return std::nullopt;
  }
  const std::string_view all = text;
  const std::string_view host = Trimmed(all.substr(0, firstComma));
  const std::string_view dds = Trimmed(all.substr(firstComma + 1, secondComma - firstComma - 1));
  const std::optional<Endpoint> endpoint = ParseEndpoint(Trimmed(all.substr(secondComma + 1)));
  if (host.empty() || dds.empty() || !endpoint) {
    return std::nullopt;
  }
  return Connection{std::string(host), std::string(dds), *endpoint};
}

std::string FormatConnection(const Connection& connection) {
  const Endpoint& endpoint = connection.endpoint;
  // A colon in the host marks an IPv6 address; its brackets, dropped by ParseEndpoint, are put
  // back so that the text parses again.
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  const std::string where = endpoint.kind == Endpoint::Kind::Unix
                                ? "unix:" + endpoint.path
                                : "tcp:" + (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
                                      std::to_string(endpoint.port);
  return connection.hostName + "," + connection.ddsName + "," + where;
}

}  // namespace lanvo
