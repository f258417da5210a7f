// libFuzzer target for the job server's frame decoder and dispatcher: the
// input is a byte stream as a client would send it. Storage keeps only the
// rows of open sets, so that every input starts afresh at little cost (the
// request path fuzzer drives the real store). The first byte decides
// whether the connection is already logged in, so that every command's
// argument checks are reached. Every reply must itself be a well-formed
// reply frame, and decoding must never claim more than it was given.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "protocol/commands.h"
#include "protocol/dispatcher.h"
#include "protocol/frame.h"
#include "protocol/wire.h"

namespace {

// Accepts every change and reads back none of them; holds set rows.
class SetRowsOnly : public jobd::Persistence {
 public:
  bool Commit(const jobd::ChangeSet&) override { return true; }
  bool FindItem(const jobd::ItemKey&, std::optional<jobd::StoredItem>& item) override {
    item.reset();
    return true;
  }
  bool ItemsOf(jobd::ObjectId, std::vector<jobd::ItemEntry>& items) override {
    items.clear();
    return true;
  }
  bool Instances(jobd::ObjectId, std::uint32_t, std::vector<std::uint32_t>& instances) override {
    instances.clear();
    return true;
  }
  bool ItemBytesOf(jobd::ObjectId, std::map<jobd::ObjectId, std::uint64_t>& bytes) override {
    bytes.clear();
    return true;
  }
  bool FindString(std::uint32_t, std::optional<jobd::StoredString>& stored) override {
    stored.reset();
    return true;
  }
  bool PutSetRows(jobd::SetId set, std::span<const jobd::AttributeRecord> rows) override {
    m_sets[set].assign(rows.begin(), rows.end());
    return true;
  }
  bool SetRow(jobd::SetId set, std::uint32_t index, jobd::AttributeRecord& row) override {
    const auto it = m_sets.find(set);
    if (it == m_sets.end() || index >= it->second.size()) {
      return false;
    }
    row = it->second[index];
    return true;
  }
  void DropSetRows(jobd::SetId set) override { m_sets.erase(set); }

 private:
  std::map<jobd::SetId, std::vector<jobd::AttributeRecord>> m_sets;
};

void Require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

void Request(jobd::ServerContext& server, jobd::ConnectionState& connection, jobd::Command command,
             const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> frame;
  jobd::EncodeFrame(frame, jobd::FrameHeader{1, jobd::ToWire(command), 0}, payload);
  const auto decoded = jobd::DecodeFrame(frame, server.maxFrameBody);
  std::vector<std::uint8_t> out;
  jobd::Dispatch(server, connection, decoded.frame, out);
}

void LogIn(jobd::ServerContext& server, jobd::ConnectionState& connection) {
  std::vector<std::uint8_t> hello;
  jobd::WireWriter helloWriter(hello);
  helloWriter.U32(jobd::kHelloMagic);
  helloWriter.U16(jobd::kProtocolVersion);
  helloWriter.U16(jobd::kProtocolVersion);
  Request(server, connection, jobd::Command::kHello, hello);
  Request(server, connection, jobd::Command::kLogin, {3, 0, 0, 0});
  Request(server, connection, jobd::Command::kInitDb, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetRowsOnly storage;
  jobd::EngineLimits limits;
  limits.maxObjects = 64;
  jobd::Engine engine(storage, limits, jobd::Snapshot{});
  jobd::FaultRules faults;
  jobd::ServerContext server{engine, jobd::ServerIdentity{"host", "Kestravon", 0}, 4096, &faults, nullptr, {}};
  jobd::ConnectionState connection;
  connection.identity = "fuzz";
  connection.identified = true;
  std::span<const std::uint8_t> input(data, size);
  if (!input.empty()) {
    if ((input[0] & 1) != 0) {
      LogIn(server, connection);
    }
    input = input.subspan(1);
  }
  std::vector<std::uint8_t> out;
  while (!input.empty()) {
    const jobd::DecodeOutcome decoded = jobd::DecodeFrame(input, server.maxFrameBody);
    if (decoded.result != jobd::DecodeResult::kOk) {
      break;
    }
    Require(decoded.consumed >= jobd::kFrameHeaderSize && decoded.consumed <= input.size());
    out.clear();
    const jobd::DispatchOutcome outcome = jobd::Dispatch(server, connection, decoded.frame, out);
    if (!out.empty()) {
      const jobd::DecodeOutcome reply = jobd::DecodeFrame(out, server.maxFrameBody, jobd::FrameKind::kReply);
      Require(reply.result == jobd::DecodeResult::kOk && reply.consumed == out.size());
      Require(reply.frame.header.requestId == decoded.frame.header.requestId || reply.frame.header.requestId == 0);
    }
    if (outcome.close) {
      break;
    }
    input = input.subspan(decoded.consumed);
  }
  return 0;
}
