// What a printer's IPP attributes mean for the device's items: the printer
// condition bits and the print job's status code from printer-state-reasons,
// the job's end state from job-state, and whether its page total is known.
// Pure functions over constant tables; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ippd {

// The printer condition bits this bridge owns in the device's condition word;
// the scanner's bits (0x10, 0x20) stay with whoever plays the scanner.
inline constexpr std::uint32_t kPrinterJam = 0x01;
inline constexpr std::uint32_t kPrinterCoverOpen = 0x02;
inline constexpr std::uint32_t kInkLow = 0x04;
inline constexpr std::uint32_t kCheckCartridge = 0x08;
inline constexpr std::uint32_t kPaperOut = 0x40;
inline constexpr std::uint32_t kOwnedConditionBits =
    kPrinterJam | kPrinterCoverOpen | kInkLow | kCheckCartridge | kPaperOut;

struct Conditions {
  std::uint32_t bits = 0;       // of kOwnedConditionBits
  std::uint32_t jobStatus = 0;  // the job status code of the first reason that has one; 0 none
  bool operator==(const Conditions&) const = default;
};

// The conditions printer-state-reasons report. A keyword counts bare or with
// "-warning" or "-error"; one with "-report" is only information and counts
// for nothing, as do keywords the table does not know ("none", "other").
Conditions ConditionsOf(const std::vector<std::string>& reasons);

// Job states of the device's job items.
inline constexpr std::uint32_t kJobRunning = 3;
inline constexpr std::uint32_t kJobCompleted = 1;
inline constexpr std::uint32_t kJobEnded = 4;  // canceled or aborted

// The job item state for an IPP job-state (3 pending ... 9 completed):
// completed gives 1, canceled and aborted give 4; nullopt while the job is
// still pending, held, processing or stopped.
std::optional<std::uint32_t> EndStateOf(int ippJobState);

// True for the IPP job states a printer is working on (processing, stopped).
bool IsActive(int ippJobState);

}  // namespace ippd
