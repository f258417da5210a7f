// The network services' connection list as the other platform libraries use
// it: which job servers this machine knows (host name and DDS name) and the
// endpoint each is reached at, all kept in the profile. Main thread or any
// thread (each call reads the profile afresh, once).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lanvo {

// Where a job server listens: a Unix-domain socket path, or a TCP host and port.
struct Endpoint {
  enum class Kind { Unix, Tcp };
  Kind kind = Kind::Unix;
  std::string path;  // Unix
  std::string host;  // Tcp: a host name or address (an IPv6 address without its brackets)
  int port = 0;      // Tcp
};

struct Connection {
  std::string hostName;
  std::string ddsName;
  Endpoint endpoint;
};

// This machine's host name: the profile's "Kestravon Network Services" /
// "Host Name" when set, else the system's host name up to its first dot.
std::string LocalHostName();

// The job server of this machine (host LocalHostName(), DDS "Kestravon") and
// its socket: the profile's "Kestravon Job Server" / "Socket" when set, else
// the job server's default socket path.
Connection LocalServer();

// The known servers, in profile order: "Kestravon Connections" / "Server1",
// "Server2", ... up to the first missing number (at most 1024). On a machine
// whose profile says the job server runs here ("Server Installed" nonzero)
// the local server comes first. Entries that cannot be parsed, and entries
// naming a host and DDS name already listed (letter case ignored), are
// skipped.
std::vector<Connection> ReadConnections();

// The first known server whose host name equals `host` (letter case ignored)
// and, when `ddsName` is not empty, whose DDS name equals it (letter case
// ignored).
std::optional<Connection> FindConnection(const std::string& host, const std::string& ddsName);

// Parses and formats one profile entry "<host>,<dds>,<endpoint>" where the
// endpoint is "unix:<path>" or "tcp:<host>:<port>" (port 1 to 65535; an
// IPv6 address in brackets). Blanks
// around the three fields are dropped; the endpoint is everything after the
// second comma. nullopt for an empty host or DDS name or another endpoint.
std::optional<Connection> ParseConnection(const std::string& text);
std::string FormatConnection(const Connection& connection);

}  // namespace lanvo
