// Start delays and failures, and stop delays, read from the profile.
#include "start_rules.h"

#include "corsyn/clock.h"
#include "services/corsyn.h"

namespace drivers {
namespace {

// Settings are read from the profile on each call and not kept here; a start rule is read first
// and applied separately, while a stop delay is read and slept in one step.
constexpr const char* kSection = "Kestravon Drivers";

StartRule ReadRule(const char* delayKey, const char* failsKey) {
  StartRule rule;
  const int delay = ReadProfileInt(kSection, delayKey, 0);
  // Clamped before the cast, since -1 would otherwise become 4294967295 ms, about 49 days.
  rule.delayMs = delay > 0 ? static_cast<std::uint32_t>(delay) : 0;
  rule.fails = ReadProfileInt(kSection, failsKey, 0) != 0;
  return rule;
}

void SleepForKey(const char* delayKey) {
  const int delay = ReadProfileInt(kSection, delayKey, 0);
  if (delay > 0) corsyn::SleepFor(static_cast<std::uint32_t>(delay));
}

}  // namespace

StartRule PrintingStartRule() { return ReadRule("Printing Start Delay", "Printing Start Fails"); }

StartRule DeviceStartRule() { return ReadRule("Device Start Delay", "Device Start Fails"); }

bool ApplyStartRule(const StartRule& rule) {
  if (rule.delayMs > 0) {
    corsyn::SleepFor(rule.delayMs);
  }
  // Checked after the sleep, so a rule with both settings fails late, not at once.
  return !rule.fails;
}

void ApplyPrintingStopDelay() { SleepForKey("Printing Stop Delay"); }

void ApplyDeviceStopDelay() { SleepForKey("Device Stop Delay"); }

}  // namespace drivers
