// The request record that framework programs of one user send each other over
// the desktop registry's sockets: one fixed-size record per request, in host
// byte order (both ends run on this machine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "framework/messages.h"
#include "framework/types.h"

namespace kfw::desktop {

enum class WireKind : std::uint16_t { Post = 1, Show = 2, Foreground = 3 };

struct WireRecord {
  std::uint32_t magic;
  std::uint16_t version;
  std::uint16_t kind;     // a WireKind
  std::uint32_t window;   // the receiver's own (local) handle
  std::uint32_t message;  // Post only
  std::uint64_t wParam;   // Post only
  std::int64_t lParam;    // Post only
  std::int32_t showCmd;   // Show only
  std::uint32_t reserved;  // always 0
};
static_assert(sizeof(WireRecord) == 40, "the record size is part of the wire format");

constexpr std::uint32_t kWireMagic = 0x4B564452u;  // "KVDR"
constexpr std::uint16_t kWireVersion = 1;
constexpr int kMaxShowCmd = 11;

// True for the message numbers a Post record may carry.
constexpr bool PassesBetweenPrograms(std::uint32_t message) {
  for (const UINT listed : kMessagesBetweenPrograms) {
    if (listed == message) return true;
  }
  return false;
}

inline WireRecord MakeWireRecord(WireKind kind, HWND window, UINT msg = 0, WPARAM wParam = 0, LPARAM lParam = 0,
                                 int showCmd = 0) {
  WireRecord r{};
  r.magic = kWireMagic;
  r.version = kWireVersion;
  r.kind = static_cast<std::uint16_t>(kind);
  r.window = window;
  r.message = msg;
  r.wParam = static_cast<std::uint64_t>(wParam);
  r.lParam = static_cast<std::int64_t>(lParam);
  r.showCmd = showCmd;
  return r;
}

// The record in `size` bytes, or nullopt when they are not exactly one
// well-formed record (wrong size, magic, version or kind, a foreign or null
// window, fields that do not belong to the kind, a posted message that is
// not one of kMessagesBetweenPrograms).
inline std::optional<WireRecord> DecodeWireRecord(const void* data, std::size_t size) {
  if (size != sizeof(WireRecord)) return std::nullopt;
  WireRecord r;
  std::memcpy(&r, data, sizeof r);
  if (r.magic != kWireMagic || r.version != kWireVersion || r.reserved != 0) return std::nullopt;
  if (r.window == 0 || (r.window & 0x80000000u) != 0) return std::nullopt;
  switch (static_cast<WireKind>(r.kind)) {
    case WireKind::Post:
      return r.showCmd == 0 && PassesBetweenPrograms(r.message) ? std::optional<WireRecord>(r) : std::nullopt;
    case WireKind::Show:
      return (r.message == 0 && r.wParam == 0 && r.lParam == 0 && r.showCmd >= 0 && r.showCmd <= kMaxShowCmd)
                 ? std::optional<WireRecord>(r)
                 : std::nullopt;
    case WireKind::Foreground:
      return (r.message == 0 && r.wParam == 0 && r.lParam == 0 && r.showCmd == 0) ? std::optional<WireRecord>(r)
                                                                                   : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kfw::desktop
