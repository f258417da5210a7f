// One dispatcher for every request: looks the command up in the command
// table, applies its gate and argument-size checks and any injected fault,
// runs its handler and appends the reply frame.
// Called only on the daemon's loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "protocol/context.h"
#include "protocol/frame.h"

namespace jobd {

struct DispatchOutcome {
  bool close = false;         // close the connection once the output is sent
  std::uint32_t delayMs = 0;  // not handled yet: dispatch the same frame again after this long
};

// Handles `frame` from the connection and appends the reply to `out`. With
// `applyFaults` false the injected faults are not consulted (a held-back call).
DispatchOutcome Dispatch(ServerContext& server, ConnectionState& connection, const Frame& frame,
                         std::vector<std::uint8_t>& out, bool applyFaults = true);

// Appends the reply sent for a frame that could not be decoded (request id 0, command 0).
void AppendErrorNotice(std::vector<std::uint8_t>& out, Status status);
// Appends a failure reply without payload to the request `requestId` of `command`.
void AppendErrorReply(std::vector<std::uint8_t>& out, std::uint32_t requestId, std::uint16_t command, Status status);

}  // namespace jobd
