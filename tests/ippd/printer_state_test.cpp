// What printer-state-reasons and job states mean for the device's items,
// from literal data.
#include "printer_state.h"

#include <gtest/gtest.h>

namespace {

using ippd::Conditions;

struct ReasonCase {
  std::vector<std::string> reasons;
  Conditions expected;
};

class ReasonsTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonsTest, GiveConditionBitsAndJobStatus) {
  EXPECT_EQ(ippd::ConditionsOf(GetParam().reasons), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReasonsTest,
    testing::Values(ReasonCase{{"none"}, {0, 0}}, ReasonCase{{}, {0, 0}},
                    ReasonCase{{"media-empty"}, {ippd::kPaperOut, 16403}},
                    ReasonCase{{"media-needed-warning"}, {ippd::kPaperOut, 16403}},
                    ReasonCase{{"media-jam-error"}, {ippd::kPrinterJam, 16405}},
                    ReasonCase{{"door-open-error"}, {ippd::kPrinterCoverOpen, 0}},
                    ReasonCase{{"cover-open"}, {ippd::kPrinterCoverOpen, 0}},
                    ReasonCase{{"marker-supply-low-warning"}, {ippd::kInkLow, 16404}},
                    ReasonCase{{"toner-empty-error"}, {ippd::kCheckCartridge, 18}},
                    ReasonCase{{"cartridge-missing"}, {ippd::kCheckCartridge, 18}},
                    // A report is information only.
                    ReasonCase{{"media-empty-report"}, {0, 0}},
                    // Unknown keywords count for nothing; a keyword that only
                    // begins like a known one is another keyword.
                    ReasonCase{{"other", "media-low", "media-empty-soon"}, {0, 0}},
                    // Several at once: all bits, the first reason's job status.
                    ReasonCase{{"cover-open", "media-empty-error", "toner-low-warning"},
                               {ippd::kPrinterCoverOpen | ippd::kPaperOut | ippd::kInkLow, 16403}}));

TEST(JobStatesTest, OnlyTheEndStatesEndAJob) {
  struct Case {
    int ippState;
    std::optional<std::uint32_t> end;
    bool active;
  };
  const Case cases[] = {{3, std::nullopt, false}, {4, std::nullopt, false},         {5, std::nullopt, true},
                        {6, std::nullopt, true},  {7, ippd::kJobEnded, false},       {8, ippd::kJobEnded, false},
                        {9, ippd::kJobCompleted, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ippd::EndStateOf(c.ippState), c.end) << "job-state " << c.ippState;
    EXPECT_EQ(ippd::IsActive(c.ippState), c.active) << "job-state " << c.ippState;
  }
}

}  // namespace
