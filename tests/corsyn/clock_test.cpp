// The library's clock: the scale factor and how it is parsed.
#include "corsyn/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;

// Checks how a text becomes the clock's scale factor and how that factor acts on limits and
// deadlines. The factor is shared by the whole process, so tests change it through
// ScopedTimeScale, which puts the earlier value back.
struct ScaleCase {
  const char* text;
  double expected;  // 0: refused
};

class TimeScaleTextTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(TimeScaleTextTest, AcceptsOnlyPositiveFiniteNumbers) {
  const auto factor = corsyn::ParseTimeScale(GetParam().text);
  if (GetParam().expected == 0) {
    EXPECT_FALSE(factor.has_value());
  } else {
    ASSERT_TRUE(factor.has_value());
    EXPECT_DOUBLE_EQ(*factor, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, TimeScaleTextTest,
                         ::testing::Values(ScaleCase{"0.01", 0.01}, ScaleCase{"1e-3", 0.001}, ScaleCase{"2", 2},
                                           ScaleCase{nullptr, 0}, ScaleCase{"", 0}, ScaleCase{"abc", 0},
                                           ScaleCase{"0", 0}, ScaleCase{"-1", 0}, ScaleCase{"0.5x", 0},
                                           ScaleCase{" 0.5", 0}, ScaleCase{"inf", 0}, ScaleCase{"nan", 0},
                                           ScaleCase{"1e999", 0}));

TEST(TimeScale, ScalesLimitsAndIsRestoredAfterAScope) {
  const double before = corsyn::TimeScale();
  {
    corsyn::ScopedTimeScale scale(0.01);
    EXPECT_DOUBLE_EQ(corsyn::TimeScale(), 0.01);
    const std::chrono::duration<double, std::milli> limit = corsyn::ScaledDuration(30000);
    // 30000 ms times 0.01 is 300 ms. The refused factors that follow must leave 0.01 in force.
    EXPECT_NEAR(limit.count(), 300.0, 1e-6);
    EXPECT_FALSE(corsyn::SetTimeScale(0));
    EXPECT_FALSE(corsyn::SetTimeScale(-2));
    EXPECT_FALSE(corsyn::SetTimeScale(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_DOUBLE_EQ(corsyn::TimeScale(), 0.01);
  }
  EXPECT_DOUBLE_EQ(corsyn::TimeScale(), before);
}

TEST(TimeScale, HugeFactorsDoNotOverflowDeadlines) {
  corsyn::ScopedTimeScale scale(1e300);
  const auto now = corsyn::Clock::now();
  // The product is far beyond what a clock's time point can hold; an unchecked conversion could
  // give a deadline in the past.
  EXPECT_GT(corsyn::DeadlineAfter(0xFFFFFFFFu), now + 24h * 365 * 10);
}

}  // namespace
