// Ids from a counter that wraps: 0 and the ids still in use are skipped.
#include "engine/ids.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace jobd {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// next is the counter before the call, nextAfter what the call must leave in it.
struct IdCase {
  const char* name;
  std::uint32_t next;
  std::set<std::uint32_t> live;
  std::uint32_t handedOut;
  std::uint32_t nextAfter;
};

class TakeFreeIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(TakeFreeIdTest, NeverHandsOutZeroOrALiveId) {
  // A copy, because TakeFreeId moves the counter on through its argument and the parameter is
  // const.
  std::uint32_t next = GetParam().next;
  const auto& live = GetParam().live;
  EXPECT_EQ(TakeFreeId(next, [&live](std::uint32_t id) { return live.count(id) != 0; }), GetParam().handedOut);
  EXPECT_EQ(next, GetParam().nextAfter);
}

// The counter is left one past the id handed out, without a look at whether that value is usable.
// After kMax it holds 0, which the next call skips. From kMax with kMax, 1, 2 and 4 live, the call
// passes kMax, 0, 1 and 2, hands out 3 and leaves 4, though 4 is live.
const IdCase kCases[] = {
    {"fresh", 1, {}, 1, 2},
    {"the last id before the wrap", kMax, {}, kMax, 0},
    {"wrapped to zero", 0, {}, 1, 2},
    {"wrapped onto live ids", kMax, {kMax, 1, 2, 4}, 3, 4},
    {"a run of live ids", 10, {10, 11, 12}, 13, 14},
};

std::string CaseName(const ::testing::TestParamInfo<IdCase>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TakeFreeIdTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace jobd
