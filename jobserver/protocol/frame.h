// Frames on the wire: a 32-bit little-endian length of what follows, then
// the request id, the command and the flags, then the payload. The decoder
// answers need-more, a whole frame, or an error that ends the connection; it
// never reads past the length it was given and never buffers beyond the
// hard size limit. Plain functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/status.h"

namespace jobd {

constexpr std::size_t kLengthFieldSize = 4;
// Request id, command and flags after the length field.
constexpr std::size_t kHeaderRestSize = 8;
constexpr std::size_t kFrameHeaderSize = kLengthFieldSize + kHeaderRestSize;
constexpr std::uint32_t kDefaultMaxFrameBody = 64 * 1024;
// Flag of every reply; requests carry no flags.
constexpr std::uint16_t kFlagReply = 0x0001;

struct FrameHeader {
  std::uint32_t requestId = 0;
  std::uint16_t command = 0;
  std::uint16_t flags = 0;
};

struct Frame {
  FrameHeader header;
  std::span<const std::uint8_t> payload;
};

enum class DecodeResult { kNeedMore, kOk, kError };

struct DecodeOutcome {
  DecodeResult result = DecodeResult::kNeedMore;
  std::size_t consumed = 0;    // bytes of the frame, with kOk
  Frame frame;                 // with kOk; the payload points into the buffer
  Status error = Status::kOk;  // with kError: BAD_FRAME or FRAME_TOO_LARGE
};

// Which side sent the frame: requests carry no flags, replies exactly kFlagReply.
enum class FrameKind { kRequest, kReply };

// Decodes the first frame in `buffer`. `maxBody` bounds what follows the
// length field; a longer frame is refused as soon as its length is seen.
DecodeOutcome DecodeFrame(std::span<const std::uint8_t> buffer, std::uint32_t maxBody,
                          FrameKind kind = FrameKind::kRequest);

// Appends one frame to `out`.
void EncodeFrame(std::vector<std::uint8_t>& out, const FrameHeader& header, std::span<const std::uint8_t> payload);

}  // namespace jobd
