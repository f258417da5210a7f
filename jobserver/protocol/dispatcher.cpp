// The single dispatcher of requests.
#include "protocol/dispatcher.h"

#include "protocol/command_table.h"
#include "protocol/wire.h"

namespace jobd {
namespace {

// Written straight into the output: the frame's header, the status, the payload.
void AppendReply(std::vector<std::uint8_t>& out, const FrameHeader& request, Status status,
                 std::span<const std::uint8_t> payload) {
  WireWriter writer(out);
  writer.U32(static_cast<std::uint32_t>(kHeaderRestSize + 4 + payload.size()));
  writer.U32(request.requestId);
  writer.U16(request.command);
  writer.U16(kFlagReply);
  writer.U32(ToWire(status));
  writer.Bytes(payload);
}

// Session 0, or a session the engine no longer counts as logged in, gives the not-logged-in bit,
// so KindOf is asked only about live sessions.
std::uint8_t KindBit(const ServerContext& server, const ConnectionState& connection) {
  if (connection.session == 0 || !server.engine.IsLoggedIn(connection.session)) {
    return kFaultNotLoggedIn;
  }
  switch (server.engine.KindOf(connection.session)) {
    case ClientKind::kApplication:
      return kFaultApplications;
    case ClientKind::kStatusServer:
      return kFaultStatusServers;
    case ClientKind::kTool:
      return kFaultTools;
  }
  return kFaultTools;
}

// The gate's verdict: OK, or the status to refuse with (and whether to close).
Status CheckGate(const CommandEntry& entry, const ServerContext& server, const ConnectionState& connection,
                 bool& close) {
  // Until the handshake is done only a kHandshake command passes; anything else is refused and
  // closes the connection.
  if (!connection.handshaken) {
    close = entry.gate != Gate::kHandshake;
    return close ? Status::kHandshakeRequired : Status::kOk;
  }
  // Asks the engine instead of trusting a nonzero session id. This refusal leaves the connection
  // open, so the client can still log in.
  if (entry.gate == Gate::kLoggedIn && !server.engine.IsLoggedIn(connection.session)) {
    return Status::kNotLoggedIn;
  }
  return Status::kOk;
}

}  // namespace

void AppendErrorNotice(std::vector<std::uint8_t>& out, Status status) { AppendReply(out, FrameHeader{}, status, {}); }

void AppendErrorReply(std::vector<std::uint8_t>& out, std::uint32_t requestId, std::uint16_t command, Status status) {
  AppendReply(out, FrameHeader{requestId, command, 0}, status, {});
}

DispatchOutcome Dispatch(ServerContext& server, ConnectionState& connection, const Frame& frame,
                         std::vector<std::uint8_t>& out, bool applyFaults) {
  DispatchOutcome outcome;
  const CommandEntry* entry = FindCommand(frame.header.command);
  if (entry == nullptr) {
    // Before the handshake nothing but HELLO is understood.
    outcome.close = !connection.handshaken;
    AppendReply(out, frame.header, outcome.close ? Status::kHandshakeRequired : Status::kUnknownCommand, {});
    return outcome;
  }
  if (const Status refused = CheckGate(*entry, server, connection, outcome.close); refused != Status::kOk) {
    AppendReply(out, frame.header, refused, {});
    return outcome;
  }
  if (applyFaults && server.faults != nullptr) {
    if (const auto hit = server.faults->Match(frame.header.command, KindBit(server, connection))) {
      switch (hit->action) {
        case FaultAction::kFail:
          AppendReply(out, frame.header, static_cast<Status>(hit->value), {});
          return outcome;
        case FaultAction::kDelay:
          outcome.delayMs = hit->value == 0 ? 1 : hit->value;
          return outcome;
        default:
          outcome.close = true;
          return outcome;
      }
    }
  }
  if (frame.payload.size() < entry->minPayload || frame.payload.size() > entry->maxPayload) {
    AppendReply(out, frame.header, Status::kBadArgument, {});
    return outcome;
  }
  RequestContext context{server, connection};
  std::vector<std::uint8_t>& payload = server.replyPayload;
  payload.clear();
  WireWriter writer(payload);
  WireReader reader(frame.payload);
  Status status = entry->handler(context, reader, writer);
  if (status != Status::kOk && !context.keepPayload) {
    payload.clear();
  }
  // A reply must fit the same frame limit as a request.
  if (kHeaderRestSize + 4 + payload.size() > server.maxFrameBody) {
    status = Status::kReplyTooLarge;
    payload.clear();
  }
  AppendReply(out, frame.header, status, payload);
  outcome.close = context.close;
  return outcome;
}

}  // namespace jobd
