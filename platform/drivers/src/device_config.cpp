// The device section of the profile and the server the device belongs to.
#include "drivers/device_config.h"

#include "services/corsyn.h"

namespace drivers {
namespace {

constexpr std::uint32_t kParallelConnection = 1;

// Writes the lowest byte first, whatever the machine's byte order: 0x0102 becomes 02 01 00 00. The
// offset must be at most 12 to stay within the record.
void PutWord(std::array<std::uint8_t, 16>& record, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t ProfileNumber(const char* key, std::uint32_t fallback) {
  // The profile is read as a signed int, so a negative result wraps to a large unsigned number; no
  // range is checked here.
  return static_cast<std::uint32_t>(ReadProfileInt(kDeviceSection, key, static_cast<int>(fallback)));
}

}  // namespace

std::array<std::uint8_t, 16> DeviceConfig::PortRecord() const {
  // Zero-filled at the start, which leaves the unused word at bytes 8 to 11 as 0. With the default
  // port and mode the four words are 1, 1, 0 and 2.
  std::array<std::uint8_t, 16> record{};
  PutWord(record, 0, kParallelConnection);
  PutWord(record, 4, port);
  PutWord(record, 12, portMode);
  return record;
}

DeviceConfig ReadDeviceConfig() {
  DeviceConfig config;
  config.model = ProfileNumber(kModelKey, kDefaultModel);
  config.port = ProfileNumber(kPortKey, kDefaultPort);
  config.portMode = ProfileNumber(kPortModeKey, kDefaultPortMode);
  // One byte more than the limit leaves room for the terminating zero.
  char name[kMaxDeviceName + 1] = {};
  ReadProfileStr(kDeviceSection, kNameKey, name, sizeof name, kDefaultName);
  // An empty name would be refused by the server; the default stands in.
  config.name = name[0] != '\0' ? name : kDefaultName;
  char uri[kMaxDeviceUri + 1] = {};
  ReadProfileStr(kDeviceSection, kDeviceUriKey, uri, sizeof uri, "");
  config.deviceUri = uri;
  return config;
}

bool JobServerRunsHere() { return ReadProfileInt("Kestravon Network Services", "Server Installed", 0) != 0; }

// The local server wins even when the profile names another one. A configured name that
// FindConnection does not know is no failure: the search falls through to the first known
// connection.
std::optional<lanvo::Connection> DeviceServer() {
  if (JobServerRunsHere()) {
    return lanvo::LocalServer();
  }
  char host[48] = {};
  ReadProfileStr("VrnUtil", "DefaultDDSServer", host, sizeof host, "");
  if (host[0] != '\0') {
    if (std::optional<lanvo::Connection> named = lanvo::FindConnection(host, "")) {
      return named;
    }
  }
  std::vector<lanvo::Connection> known = lanvo::ReadConnections();
  return known.empty() ? std::nullopt : std::optional(known.front());
}

// Fills just the fields that belong to the endpoint's kind; the others keep their defaults. Each
// kind other than Unix is treated as TCP.
jobd::client::Endpoint ClientEndpoint(const lanvo::Endpoint& endpoint) {
  jobd::client::Endpoint converted;
  if (endpoint.kind == lanvo::Endpoint::Kind::Unix) {
    converted.kind = jobd::client::Endpoint::Kind::kUnix;
    converted.path = endpoint.path;
  } else {
    // The port's range is tested before it is narrowed to 16 bits, as 70000 would otherwise turn
    // into the valid-looking port 4464.
    converted.kind = jobd::client::Endpoint::Kind::kTcp;
    converted.host = endpoint.host;
    // Outside 1 to 65535 a port names no server: 0 is refused as such.
    converted.port = endpoint.port >= 1 && endpoint.port <= 65535 ? static_cast<std::uint16_t>(endpoint.port) : 0;
  }
  return converted;
}

}  // namespace drivers
