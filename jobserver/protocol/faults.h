// Failures injected on request, for tests: fail the next calls of a command
// with a status, hold them back for a while, or drop their connection. Only
// a daemon started with --test-faults accepts rules.
// Owned by the daemon's loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace jobd {

enum class FaultAction : std::uint16_t { kFail = 1, kDelay = 2, kDrop = 3, kClear = 4 };

// Bits of the client kinds a rule applies to (0: all).
constexpr std::uint8_t kFaultApplications = 0x1;
constexpr std::uint8_t kFaultStatusServers = 0x2;
constexpr std::uint8_t kFaultTools = 0x4;
constexpr std::uint8_t kFaultNotLoggedIn = 0x8;

struct FaultRule {
  FaultAction action = FaultAction::kFail;
  std::uint16_t command = 0;  // 0: every command except HELLO and FAULT
  std::uint8_t kinds = 0;
  std::uint32_t remaining = 1;  // calls still to affect
  std::uint32_t value = 0;      // the status for kFail, milliseconds for kDelay
};

struct FaultHit {
  FaultAction action = FaultAction::kFail;
  std::uint32_t value = 0;
};

class FaultRules {
 public:
  void Add(const FaultRule& rule) { m_rules.push_back(rule); }
  void Clear() { m_rules.clear(); }
  // The first rule that applies to this call, used up by one; none when no
  // rule applies. `kindBit` is the caller's bit of the kinds mask.
  std::optional<FaultHit> Match(std::uint16_t command, std::uint8_t kindBit);

 private:
  std::vector<FaultRule> m_rules;
};

}  // namespace jobd
