// The daemon's listening sockets: the local Unix-domain socket in its
// private folder, and the optional TCP socket on the loopback address.
// Main or loop thread, once, at start.
#pragma once

#include <cstdint>
#include <string>

namespace jobd {

// Listens on `path` (non-blocking). A stale socket left by a daemon that died
// is replaced; one that still answers belongs to a running daemon and is left
// alone. Returns the descriptor, or -1 with a one-sentence `error`.
int ListenLocal(const std::string& path, std::string& error);
// Listens on 127.0.0.1:`port` (0: any free port, which `port` then holds).
int ListenLoopback(std::uint16_t& port, std::string& error);

}  // namespace jobd
