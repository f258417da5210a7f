// Frame codec.
#include "protocol/frame.h"

#include "protocol/wire.h"

namespace jobd {

// Turns buffered bytes into frames and frames into bytes, keeping no state: after kNeedMore the
// caller retries with the same bytes and more. The length is judged once 4 bytes are there and the
// flags at 12, so a bad header is refused before its body arrives.
DecodeOutcome DecodeFrame(std::span<const std::uint8_t> buffer, std::uint32_t maxBody, FrameKind kind) {
  DecodeOutcome outcome;
  if (buffer.size() < kLengthFieldSize) {
    return outcome;
  }
  const std::uint32_t body = LoadU32(buffer.data());
  if (body < kHeaderRestSize) {
    outcome.result = DecodeResult::kError;
    outcome.error = Status::kBadFrame;
    return outcome;
  }
  if (body > maxBody) {
    outcome.result = DecodeResult::kError;
    outcome.error = Status::kFrameTooLarge;
    return outcome;
  }
  const std::size_t total = kLengthFieldSize + body;
  if (buffer.size() < kFrameHeaderSize) {
    return outcome;
  }
  const std::uint16_t flags = LoadU16(buffer.data() + 10);
  if (flags != (kind == FrameKind::kReply ? kFlagReply : 0)) {
    outcome.result = DecodeResult::kError;
    outcome.error = Status::kBadFrame;
    return outcome;
  }
  if (buffer.size() < total) {
    return outcome;
  }
  outcome.result = DecodeResult::kOk;
  outcome.consumed = total;
  outcome.frame.header.requestId = LoadU32(buffer.data() + 4);
  outcome.frame.header.command = LoadU16(buffer.data() + 8);
  outcome.frame.header.flags = flags;
  // A view into the caller's buffer, valid while those bytes stay put. The earlier minimum check
  // keeps the subtraction from wrapping.
  outcome.frame.payload = buffer.subspan(kFrameHeaderSize, body - kHeaderRestSize);
  return outcome;
}

void EncodeFrame(std::vector<std::uint8_t>& out, const FrameHeader& header, std::span<const std::uint8_t> payload) {
  WireWriter writer(out);
  // The length leaves out its own 4 bytes: a 4-byte payload gives 12.
  writer.U32(static_cast<std::uint32_t>(kHeaderRestSize + payload.size()));
  writer.U32(header.requestId);
  writer.U16(header.command);
  writer.U16(header.flags);
  writer.Bytes(payload);
}

}  // namespace jobd
