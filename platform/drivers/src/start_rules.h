// How a driver layer is told to start slowly or to fail, or to stop slowly,
// so that the status server's start-up and shutdown limits can be exercised: profile section
// "Kestravon Drivers" (docs/profile.md). Any thread.
#pragma once

#include <cstdint>

namespace drivers {

struct StartRule {
  std::uint32_t delayMs = 0;  // on the system services' clock (scaled in tests)
  bool fails = false;
};

// "Printing Start Delay" and "Printing Start Fails".
StartRule PrintingStartRule();
// "Device Start Delay" and "Device Start Fails".
StartRule DeviceStartRule();

// Waits out the rule's delay; true when the start may go on, false when the
// rule says it fails.
bool ApplyStartRule(const StartRule& rule);

// Waits out "Printing Stop Delay" / "Device Stop Delay" (ms, on the same
// clock) before the layer is taken down.
void ApplyPrintingStopDelay();
void ApplyDeviceStopDelay();

}  // namespace drivers
