// The frame decoder's answers on literal input: need-more, a whole frame
// (with what it consumed) or an error, and nothing read past a frame's end.
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace jobd {
namespace {

// One row of the table. The test compares result, consumed and error on every row, so a row also
// states what the decoder must leave alone: consumed is 0 unless the result is kOk, and error is
// kOk unless the result is kError.
struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  DecodeResult result;
  std::size_t consumed;
  Status error;
};

// A frame: body length 8 + payload, request id 7, command 4, flags 0.
const std::vector<std::uint8_t> kFrame{10, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 0xAB, 0xCD};

// Takes a by value, so kFrame is copied and stays as it is for the other rows. It runs while
// kCases is being initialised, which works because kFrame is defined earlier in the same file.
std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length is little-endian and does not count its own four bytes: {10, 0, 0, 0} is 10, so a
// whole frame consumes 4 + 10 = 14. {9, 1, 0, 0} is 9 + 256 = 265, one over the test's limit of
// 264, while {8, 1, 0, 0} is 264 and merely waits for more. The bad lengths must be refused from
// the four length bytes alone, before any header arrives.
const DecodeCase kCases[] = {
    {"empty", {}, DecodeResult::kNeedMore, 0, Status::kOk},
    {"three length bytes", {10, 0, 0}, DecodeResult::kNeedMore, 0, Status::kOk},
    {"header only", {10, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0}, DecodeResult::kNeedMore, 0, Status::kOk},
    {"one payload byte missing", {10, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 0xAB}, DecodeResult::kNeedMore, 0, Status::kOk},
    {"whole frame", kFrame, DecodeResult::kOk, 14, Status::kOk},
    {"frame and the start of the next", Concat(kFrame, {10, 0}), DecodeResult::kOk, 14, Status::kOk},
    {"empty payload", {8, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0}, DecodeResult::kOk, 12, Status::kOk},
    {"length below the header", {7, 0, 0, 0}, DecodeResult::kError, 0, Status::kBadFrame},
    {"zero length", {0, 0, 0, 0, 1, 2, 3}, DecodeResult::kError, 0, Status::kBadFrame},
    {"one byte over the limit", {9, 1, 0, 0}, DecodeResult::kError, 0, Status::kFrameTooLarge},
    {"huge length seen at once", {0xFF, 0xFF, 0xFF, 0xFF}, DecodeResult::kError, 0, Status::kFrameTooLarge},
    {"flags set on a request", {8, 0, 0, 0, 1, 0, 0, 0, 6, 0, 1, 0}, DecodeResult::kError, 0, Status::kBadFrame},
    {"exactly the limit, incomplete", {8, 1, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0}, DecodeResult::kNeedMore, 0, Status::kOk},
};

// GoogleTest takes only letters, digits and underscores in a parameter name, and names must be
// unique within a suite. Two descriptions that differ only in punctuation would collide.
std::string CaseName(const char* description) {
  std::string name = description;
  for (char& ch : name) {
    // The cast matters: isalnum is undefined for a negative char.
    ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
}

class FrameDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FrameDecodeTest, AnswersAsTheTableSays) {
  const DecodeCase& c = GetParam();
  // A limit of 264 bytes after the length field makes the limit cases small.
  const DecodeOutcome outcome = DecodeFrame(c.bytes, 264);
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.consumed, c.consumed);
  EXPECT_EQ(outcome.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameDecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return CaseName(test.param.name); });

TEST(FrameDecode, GivesTheHeaderAndPayloadOfAWholeFrame) {
  const DecodeOutcome outcome = DecodeFrame(kFrame, kDefaultMaxFrameBody);
  ASSERT_EQ(outcome.result, DecodeResult::kOk);
  EXPECT_EQ(outcome.frame.header.requestId, 7u);
  EXPECT_EQ(outcome.frame.header.command, 4u);
  // Stops here on a wrong size, because the indexing below would read past a shorter payload.
  ASSERT_EQ(outcome.frame.payload.size(), 2u);
  EXPECT_EQ(outcome.frame.payload[0], 0xAB);
  EXPECT_EQ(outcome.frame.payload[1], 0xCD);
}

// Flags are judged against the kind the caller expects, so the same bytes decode as a reply and
// are a bad frame as a request.
TEST(FrameDecode, ReadsAReplyOnlyAsAReply) {
  std::vector<std::uint8_t> reply;
  EncodeFrame(reply, FrameHeader{9, 30, kFlagReply}, std::vector<std::uint8_t>{0, 0, 0, 0});
  EXPECT_EQ(DecodeFrame(reply, kDefaultMaxFrameBody, FrameKind::kReply).result, DecodeResult::kOk);
  EXPECT_EQ(DecodeFrame(reply, kDefaultMaxFrameBody, FrameKind::kRequest).error, Status::kBadFrame);
}

}  // namespace
}  // namespace jobd
