// The daemon's listening sockets: the local Unix-domain socket in its
// private folder, and the TCP sockets for other machines (none unless
// configured). Parsing is pure (any thread); listening is done by the main
// or loop thread, once, at start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jobd {

// Where a TCP listener binds: a literal IPv4 or IPv6 address, or every
// interface (both families where the system has IPv6).
struct TcpAddress {
  std::string host;  // "" for every interface; an IPv6 address without brackets
  std::uint16_t port = 0;
};

// "ADDRESS:PORT": an IPv4 address, an IPv6 address in brackets, or "*" for
// every interface, then a port (0 picks a free one). nullopt otherwise.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text);
// A list of them separated by commas or blanks; nullopt when one is bad
// (`bad` then holds it).
std::optional<std::vector<TcpAddress>> ParseTcpAddresses(std::string_view text, std::string& bad);
std::string FormatTcpAddress(const TcpAddress& address);

// Listens on `path` (non-blocking). A stale socket left by a daemon that died
// is replaced; one that still answers belongs to a running daemon and is left
// alone. Returns the descriptor, or -1 with a one-sentence `error`.
int ListenLocal(const std::string& path, std::string& error);
// Listens on `address` (non-blocking); a port of 0 is replaced by the one
// chosen. Returns the descriptor, or -1 with a one-sentence `error`.
int ListenTcp(TcpAddress& address, std::string& error);

}  // namespace jobd
