// The peripheral as the profile configures it, and the job server it belongs
// to: shared by the device-driver layer (MFDInitialize) and kestravon-ctl, so
// that `kestravon-ctl device attach` without options attaches exactly what the
// driver would. Any thread (each call reads the profile afresh).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "client/client.h"
#include "lanvo/connections.h"

namespace drivers {

// Profile section and keys of the device (docs/profile.md).
inline constexpr const char* kDeviceSection = "Kestravon Device";
inline constexpr const char* kModelKey = "Model";
inline constexpr const char* kNameKey = "Name";
inline constexpr const char* kPortKey = "Port";
inline constexpr const char* kPortModeKey = "Port Mode";
// A real printer to follow in place of the simulated device (kestravon-ippd).
inline constexpr const char* kDeviceUriKey = "Device URI";
inline constexpr std::size_t kMaxDeviceUri = 1023;

inline constexpr std::uint32_t kDefaultModel = 10;
inline constexpr const char* kDefaultName = "Kestravon";
inline constexpr std::uint32_t kDefaultPort = 1;      // LPT1:
inline constexpr std::uint32_t kDefaultPortMode = 2;  // bidirectional
// Device names longer than this are cut (the job server's name limit).
inline constexpr std::size_t kMaxDeviceName = 63;

struct DeviceConfig {
  std::uint32_t model = kDefaultModel;
  std::string name = kDefaultName;
  std::uint32_t port = kDefaultPort;
  std::uint32_t portMode = kDefaultPortMode;
  std::string deviceUri;  // empty: the simulated device

  // The 16-byte port record (device item 6504): parallel connection (1), the
  // port number, an unused word and the port mode, little-endian.
  std::array<std::uint8_t, 16> PortRecord() const;
};

// The device section of the profile; absent keys give the defaults above.
DeviceConfig ReadDeviceConfig();

// "Kestravon Network Services"/"Server Installed" is nonzero: the job server
// runs on this machine, and so does the device.
bool JobServerRunsHere();

// The job server this machine's device is attached to: this machine's server
// when "Kestravon Network Services"/"Server Installed" is nonzero; else the
// connection of "VrnUtil"/"DefaultDDSServer"; else the first known server.
// nullopt when none is known.
std::optional<lanvo::Connection> DeviceServer();

// The client library's form of a connection list endpoint.
jobd::client::Endpoint ClientEndpoint(const lanvo::Endpoint& endpoint);

}  // namespace drivers
