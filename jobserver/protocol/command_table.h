// The command table: for every command its name, its gate (what the
// connection must have done first), the bounds of its payload and its
// handler. The dispatcher reads it; docs/protocol.md lists the same rows.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/commands.h"
#include "protocol/context.h"
#include "protocol/wire.h"

namespace jobd {

enum class Gate : std::uint8_t {
  kHandshake,  // only as the first request
  kOpen,       // after the handshake
  kLoggedIn,   // after a login
};

using Handler = Status (*)(RequestContext& context, WireReader& in, WireWriter& out);

struct CommandEntry {
  Command code;
  const char* name;
  Gate gate;
  std::uint32_t minPayload;
  std::uint32_t maxPayload;
  Handler handler;
};

std::span<const CommandEntry> CommandTable();
// Null for a code that is not in the table.
const CommandEntry* FindCommand(std::uint16_t code);

}  // namespace jobd
