// The device-driver layer: attaches the device that the profile configures
// to the job server this machine uses, and detaches it at the end. The device
// stays attached on the server between the two calls; no connection is held.
// On a client machine, a device of that name which the server has already is
// the server machine's: it is used as it is and left attached at the end, so
// that one machine's close does not take the device away from the others.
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
  bool detachAtEnd = false;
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

// The device named `name` that the server has attached, 0 when none.
jobd::ObjectId AttachedDeviceNamed(jobd::client::Connection& connection, const std::string& name) {
  jobd::SetId set = 0;
  std::uint32_t count = 0;
  if (connection.EstablishSet(static_cast<std::uint32_t>(jobd::SetKind::kDevices), jobd::kServerObject, &set,
                              &count) != 0) {
    return 0;
  }
  jobd::ObjectId found = 0;
  for (std::uint32_t index = 0; index < count && found == 0; ++index) {
    jobd::ObjectId member = 0;
    jobd::client::ObjectInfo info;
    if (connection.GetSetMember(set, index, &member) == 0 && connection.GetObject(member, &info) == 0 &&
        info.name == name) {
      found = member;
    }
  }
  connection.ReleaseSet(set);
  return found;
}

// Attaches the configured device, or on a client machine finds the server
// machine's device of that name; sets whether the end detaches it.
std::uint32_t AttachConfigured(jobd::client::Connection& connection, const drivers::DeviceConfig& config,
                               Attachment& attached) {
  if (!drivers::JobServerRunsHere()) {
    if (const jobd::ObjectId existing = AttachedDeviceNamed(connection, config.name); existing != 0) {
      attached.device = existing;
      attached.detachAtEnd = false;
      return 0;
    }
  }
  jobd::ObjectId device = 0;
  const std::uint32_t status = connection.AttachDevice(config.model, config.PortRecord(), config.name, &device);
  if (status == 0) {
    attached.device = device;
    attached.detachAtEnd = true;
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
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  jobd::client::Connection connection;
  std::uint32_t status = OpenSession(connection, *server);
  if (status == 0) {
    status = AttachConfigured(connection, config, attached);
  }
  if (status != 0) {
    return status;
  }
  connection.Logout();
  attached.server = server;
  return 0;
}

KSTATUS MFDAttachAgain() {
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  // The printer bridge attaches its device again itself at its next poll.
  if (attached.bridge != 0) return 0;
  if (!attached.server) return kNoServer;
  jobd::client::Connection connection;
  std::uint32_t status = OpenSession(connection, *attached.server);
  if (status == 0) status = AttachConfigured(connection, drivers::ReadDeviceConfig(), attached);
  if (status != 0) return status;
  connection.Logout();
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
  if (attached.detachAtEnd && OpenSession(connection, *attached.server) == 0) {
    connection.DetachDevice(attached.device);
    connection.Logout();
  }
  attached.server.reset();
  attached.device = 0;
  attached.detachAtEnd = false;
}
