// The client's record of the job servers it has met over TCP, as SSH keeps
// known hosts: one line per server, "HOST:PORT SHA256:...", in the file
// known_servers beside the profile (mode 0600). The first connection to a
// server records its key's fingerprint; later ones must show the same key.
// Any thread (each call reads the file afresh; a line is added with one
// appending write). Printers met over TLS (ipps://) are kept the same way
// in known_printers, for the printer bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"

namespace jobd::client {

// Whose keys a file holds: job servers' (known_servers) or printers'
// (known_printers). Only the sentences that name the file differ.
enum class Peers { kJobServers, kPrinters };

struct KnownServer {
  std::string server;       // "host:port", the host canonical (CanonicalHost)
  std::string fingerprint;  // "SHA256:AB:..."
};

// known_servers in the profile's folder ($KESTRAVON_PROFILE's, else
// $XDG_CONFIG_HOME/kestravon, else ~/.config/kestravon).
std::string DefaultKnownServersFile();
// known_printers in the same folder.
std::string DefaultKnownPrintersFile();
// One name for each host, so that another spelling of a host meets the key
// recorded for it instead of being trusted anew: a host name in lower case
// without a final dot; an IPv4 address in dotted quads, however written (the
// resolver takes "127.1" as 127.0.0.1), also when IPv4-mapped in IPv6; an
// IPv6 address in its shortest lower-case form, in brackets.
std::string CanonicalHost(const std::string& host);
// "HOST:PORT" (an IPv6 address in brackets) with the host canonical; nullopt
// when it is not of that form.
std::optional<std::string> CanonicalServerName(const std::string& server);
// How a TCP endpoint is named in the file.
std::string KnownServerName(const Endpoint& endpoint);

// The file's lines; an empty list when there is no file. nullopt with a
// one-sentence `problem` when the file cannot be trusted (not a regular
// file of this user, or others may write it; or its folder is a link,
// another user's, or others may write in it) or a line does not parse.
// Blank lines and lines starting with '#' are passed over.
std::optional<std::vector<KnownServer>> ReadKnownServers(const std::string& path, std::string& problem,
                                                         Peers peers = Peers::kJobServers);

// Records `fingerprint` for `server`: appended when the file has no line for
// it; with `replace`, the file is written anew with that line changed.
// False with `problem` when the file cannot be used or written.
bool RecordKnownServer(const std::string& path, const std::string& server, const std::string& fingerprint,
                       bool replace, std::string& problem, Peers peers = Peers::kJobServers);

// The pinning rule: 0 when the file's line for `server` holds `fingerprint`,
// or when there is no line and one is recorded now; kStatusServerKeyChanged
// when the line holds another fingerprint; kStatusServerNotTrusted when the
// file cannot be used. `problem` says it in one sentence on failure.
std::uint32_t CheckKnownServer(const std::string& path, const std::string& server, const std::string& fingerprint,
                               std::string& problem);

}  // namespace jobd::client
