// The printer-state-reasons table and the IPP job state decisions.
#include "printer_state.h"

#include <array>

namespace ippd {
namespace {

struct Reason {
  std::string_view keyword;
  std::uint32_t bit;
  std::uint32_t jobStatus;  // the print job's status code with the same meaning; 0 when there is none
};

// A cover or door has no job status code of its own: the condition word alone
// tells it, so the job's condition never overrides it.
constexpr std::array<Reason, 13> kReasons{{
    {"media-jam", kPrinterJam, 16405},
    {"jam", kPrinterJam, 16405},
    {"door-open", kPrinterCoverOpen, 0},
    {"cover-open", kPrinterCoverOpen, 0},
    {"interlock-open", kPrinterCoverOpen, 0},
    {"media-empty", kPaperOut, 16403},
    {"media-needed", kPaperOut, 16403},
    {"marker-supply-low", kInkLow, 16404},
    {"toner-low", kInkLow, 16404},
    {"marker-supply-empty", kCheckCartridge, 18},
    {"toner-empty", kCheckCartridge, 18},
    {"marker-supply-missing", kCheckCartridge, 18},
    {"cartridge-missing", kCheckCartridge, 18},
}};

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The keyword without its severity suffix; nullopt for a report.
std::optional<std::string_view> Keyword(std::string_view reason) {
  if (EndsWith(reason, "-report")) {
    return std::nullopt;
  }
  for (const std::string_view suffix : {std::string_view("-warning"), std::string_view("-error")}) {
    if (EndsWith(reason, suffix)) {
      return reason.substr(0, reason.size() - suffix.size());
    }
  }
  return reason;
}

}  // namespace

Conditions ConditionsOf(const std::vector<std::string>& reasons) {
  Conditions conditions;
  for (const std::string& reason : reasons) {
    const std::optional<std::string_view> keyword = Keyword(reason);
    for (const Reason& row : kReasons) {
      if (keyword && *keyword == row.keyword) {
        conditions.bits |= row.bit;
        conditions.jobStatus = conditions.jobStatus != 0 ? conditions.jobStatus : row.jobStatus;
      }
    }
  }
  return conditions;
}

std::optional<std::uint32_t> EndStateOf(int ippJobState) {
  switch (ippJobState) {
    case 9:
      return kJobCompleted;
    case 7:
    case 8:
      return kJobEnded;
    default:
      return std::nullopt;
  }
}

bool IsActive(int ippJobState) { return ippJobState == 5 || ippJobState == 6; }

}  // namespace ippd
