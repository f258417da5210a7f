// The device-driver layer: attaches the device that the profile configures
// to the job server this machine uses, and detaches it at the end. The device
// stays attached on the server between the two calls; no connection is held.
// When the profile names a real printer (Device URI), the printer bridge
// kestravon-ippd plays the device in its place: it is started here and
// stopped at the end, and it attaches and detaches the device itself.
//
// Statuses of MFDInitialize: 1 the profile told the start to fail; 2 no job
// server is known; 3 the printer bridge could not be started or ended at
// once; otherwise the job server client's status of the first step that
// failed (connect, login or attach).
#include <signal.h>

#include <mutex>
#include <optional>

#include "client/client.h"
#include "drivers/device_config.h"
#include "services/drivers.h"
#include "jobd_process.h"
#include "printer_bridge.h"
#include "start_rules.h"

namespace {

constexpr KSTATUS kConfiguredFailure = 1;
constexpr KSTATUS kNoServer = 2;
constexpr KSTATUS kNoBridge = 3;
// A printer that answers is attached by then, so the first status shows it;
// one that does not shows as unavailable until it answers.
constexpr std::chrono::milliseconds kBridgeAttachLimit{3000};
constexpr std::chrono::milliseconds kBridgeStopLimit{5000};

// The attached device and where it was attached, for MFDShutDown.
struct Attachment {
  std::mutex mutex;
  std::optional<lanvo::Connection> server;
  jobd::ObjectId device = 0;
  pid_t bridge = 0;
};

Attachment& Attached() {
  static Attachment attachment;
  return attachment;
}

std::uint32_t OpenSession(jobd::client::Connection& connection, const lanvo::Connection& server) {
  std::uint32_t status = connection.Open(drivers::ClientEndpoint(server.endpoint));
  if (status == 0) {
    status = connection.Login(jobd::ClientKind::kTool, server.ddsName);
  }
  return status;
}

KSTATUS StartPrinterBridge(const lanvo::Connection& server, const std::string& uri) {
  const pid_t bridge = drivers::StartBridge(drivers::BridgeProgram(), uri);
  if (bridge == 0) {
    return kNoBridge;
  }
  if (!drivers::WaitUntilAttached(bridge, server, kBridgeAttachLimit) && ::kill(bridge, 0) != 0) {
    return kNoBridge;
  }
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  attached.bridge = bridge;
  return 0;
}

}  // namespace

KSTATUS MFDInitialize() {
  if (!drivers::ApplyStartRule(drivers::DeviceStartRule())) {
    return kConfiguredFailure;
  }
  const std::optional<lanvo::Connection> server = drivers::DeviceServer();
  if (!server) {
    return kNoServer;
  }
  const drivers::DeviceConfig config = drivers::ReadDeviceConfig();
  if (!config.deviceUri.empty()) {
    return StartPrinterBridge(*server, config.deviceUri);
  }
  jobd::client::Connection connection;
  jobd::ObjectId device = 0;
  std::uint32_t status = OpenSession(connection, *server);
  if (status == 0) {
    status = connection.AttachDevice(config.model, config.PortRecord(), config.name, &device);
  }
  if (status != 0) {
    return status;
  }
  connection.Logout();
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  attached.server = server;
  attached.device = device;
  return 0;
}

KSTATUS MFDAttachAgain() {
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  // The printer bridge attaches its device again itself at its next poll.
  if (attached.bridge != 0) return 0;
  if (!attached.server) return kNoServer;
  const drivers::DeviceConfig config = drivers::ReadDeviceConfig();
  jobd::client::Connection connection;
  std::uint32_t status = OpenSession(connection, *attached.server);
  jobd::ObjectId device = 0;
  if (status == 0) status = connection.AttachDevice(config.model, config.PortRecord(), config.name, &device);
  if (status != 0) return status;
  connection.Logout();
  attached.device = device;
  return 0;
}

void MFDShutDown() {
  drivers::ApplyDeviceStopDelay();
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  if (attached.bridge != 0) {
    // The bridge detaches its device as it ends.
    drivers::StopProcess(attached.bridge, kBridgeStopLimit);
    attached.bridge = 0;
  }
  if (!attached.server) {
    return;
  }
  // Best effort: a server that is gone has no device to detach.
  jobd::client::Connection connection;
  if (OpenSession(connection, *attached.server) == 0) {
    connection.DetachDevice(attached.device);
    connection.Logout();
  }
  attached.server.reset();
  attached.device = 0;
}
