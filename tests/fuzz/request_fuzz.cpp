// libFuzzer target for the whole request path: three connections (two of
// one user, one of another; an application, a status server and a tool)
// make the handshake and log in, then the input is any sequence of requests
// through the dispatcher and the engine on a SQLite store in memory, its
// commits grouped as the daemon groups them. Each record of the input:
//   byte 0: bits 0-1 the connection; bit 2: the payload's first word is
//           replaced by an id a reply handed out; bit 3: the group of
//           commits ends before this request
//   byte 1: the command (an index into the command table)
//   byte 2: the payload's length; then the payload.
// Every reply must be a well-formed reply to its request, and the store
// must load again afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "protocol/command_table.h"
#include "protocol/commands.h"
#include "protocol/dispatcher.h"
#include "protocol/frame.h"
#include "protocol/wire.h"
#include "storage/store.h"

namespace {

constexpr std::uint32_t kMaxFrameBody = 4096;

void Require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

class Session {
 public:
  Session(jobd::ServerContext& server, const char* user, jobd::ClientKind kind) : m_server(server) {
    m_state.identity = user;
    m_state.identified = true;
    std::vector<std::uint8_t> hello;
    jobd::WireWriter writer(hello);
    writer.U32(jobd::kHelloMagic);
    writer.U16(jobd::kProtocolVersion);
    writer.U16(jobd::kProtocolVersion);
    Request(jobd::ToWire(jobd::Command::kHello), hello);
    Request(jobd::ToWire(jobd::Command::kLogin), {static_cast<std::uint8_t>(kind), 0, 0, 0});
  }
  ~Session() {
    if (m_state.session != 0) {
      m_server.engine.CloseSession(m_state.session);
    }
  }

  // The reply's payload after its status; empty when the connection is closed.
  std::vector<std::uint8_t> Request(std::uint16_t command, const std::vector<std::uint8_t>& payload) {
    if (m_closed) {
      return {};
    }
    const std::uint32_t requestId = ++m_nextRequest;
    std::vector<std::uint8_t> frame;
    jobd::EncodeFrame(frame, jobd::FrameHeader{requestId, command, 0}, payload);
    const jobd::DecodeOutcome decoded = jobd::DecodeFrame(frame, kMaxFrameBody);
    if (decoded.result != jobd::DecodeResult::kOk) {
      return {};
    }
    std::vector<std::uint8_t> out;
    const jobd::DispatchOutcome outcome = jobd::Dispatch(m_server, m_state, decoded.frame, out);
    m_closed = outcome.close;
    if (out.empty()) {
      Require(outcome.close || outcome.delayMs != 0);
      return {};
    }
    const jobd::DecodeOutcome reply = jobd::DecodeFrame(out, kMaxFrameBody, jobd::FrameKind::kReply);
    Require(reply.result == jobd::DecodeResult::kOk && reply.consumed == out.size());
    Require(reply.frame.header.requestId == requestId && reply.frame.header.command == command);
    Require(reply.frame.payload.size() >= 4);
    return std::vector<std::uint8_t>(reply.frame.payload.begin() + 4, reply.frame.payload.end());
  }

 private:
  jobd::ServerContext& m_server;
  jobd::ConnectionState m_state;
  std::uint32_t m_nextRequest = 0;
  bool m_closed = false;
};

// Ids that replies handed out, for later requests to name.
class SeenIds {
 public:
  void Collect(const std::vector<std::uint8_t>& payload) {
    for (std::size_t at = 0; at + 4 <= payload.size(); at += 4) {
      std::uint32_t word = 0;
      std::memcpy(&word, payload.data() + at, 4);
      if (word >= jobd::kFirstAllocatedId) {
        m_ids[m_next++ % m_ids.size()] = word;
      }
    }
  }
  std::uint32_t Pick(std::uint8_t choice) const { return m_ids[choice % m_ids.size()]; }

 private:
  std::array<std::uint32_t, 16> m_ids{jobd::kServerObject, jobd::kRootObject, jobd::kFailedJobsObject};
  std::size_t m_next = 3;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto store = jobd::Store::Open(":memory:", error);
  jobd::Snapshot snapshot;
  Require(store != nullptr && store->Load(snapshot, error));
  jobd::EngineLimits limits;
  limits.maxObjects = 64;
  limits.maxItemsPerObject = 32;
  limits.maxOpenSets = 4;
  limits.maxRegistrationsPerSession = 8;
  limits.maxQueuedEvents = 8;
  limits.maxSessions = 3;
  jobd::Engine engine(*store, limits, std::move(snapshot));
  jobd::FaultRules faults;
  jobd::ServerContext server{engine, jobd::ServerIdentity{"host", "Kestravon", 0}, kMaxFrameBody, &faults, nullptr, {}};
  const auto table = jobd::CommandTable();
  SeenIds ids;
  {
    std::array<Session, 3> sessions{Session(server, "alice", jobd::ClientKind::kApplication),
                                    Session(server, "alice", jobd::ClientKind::kStatusServer),
                                    Session(server, "bob", jobd::ClientKind::kTool)};
    sessions[2].Request(jobd::ToWire(jobd::Command::kInitDb), {});
    store->BeginGroup();
    std::span<const std::uint8_t> input(data, size);
    while (input.size() >= 3) {
      const std::uint8_t control = input[0];
      const jobd::CommandEntry& entry = table[input[1] % table.size()];
      const std::size_t length = std::min<std::size_t>(input[2], input.size() - 3);
      std::vector<std::uint8_t> payload(input.begin() + 3, input.begin() + 3 + static_cast<std::ptrdiff_t>(length));
      input = input.subspan(3 + length);
      if ((control & 4) != 0 && payload.size() >= 5) {
        const std::uint32_t id = ids.Pick(payload[4]);
        std::memcpy(payload.data(), &id, 4);
      }
      if ((control & 8) != 0) {
        Require(store->EndGroup());
        store->BeginGroup();
      }
      ids.Collect(sessions[(control & 3) % 3].Request(jobd::ToWire(entry.code), payload));
    }
    Require(store->EndGroup());
  }
  jobd::Snapshot reloaded;
  Require(store->Load(reloaded, error));
  return 0;
}
