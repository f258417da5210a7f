// Matching injected failures to calls.
#include "protocol/faults.h"

#include "protocol/commands.h"

namespace jobd {

// Picks the injected fault for a call: rules are tried in the order they were added, and the first
// match loses one use and is removed at zero. FAULT itself matches no rule.
std::optional<FaultHit> FaultRules::Match(std::uint16_t command, std::uint8_t kindBit) {
  if (command == ToWire(Command::kFault)) {
    return std::nullopt;
  }
  for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
    const bool commandMatches = it->command == command || (it->command == 0 && command != ToWire(Command::kHello));
    const bool kindMatches = it->kinds == 0 || (it->kinds & kindBit) != 0;
    if (!commandMatches || !kindMatches) {
      continue;
    }
    // Copied first, because erasing the rule invalidates the iterator.
    const FaultHit hit{it->action, it->value};
    if (--it->remaining == 0) {
      m_rules.erase(it);
    }
    return hit;
  }
  return std::nullopt;
}

}  // namespace jobd
