// The device-driver layer: attaches the device that the profile configures
// to the job server this machine uses, and detaches it at the end. The device
// stays attached on the server between the two calls; no connection is held.
//
// Statuses of MFDInitialize: 1 the profile told the start to fail; 2 no job
// server is known; otherwise the job server client's status of the first
// step that failed (connect, login or attach).
#include <mutex>
#include <optional>

#include "client/client.h"
#include "drivers/device_config.h"
#include "services/drivers.h"
#include "start_rules.h"

namespace {

constexpr KSTATUS kConfiguredFailure = 1;
constexpr KSTATUS kNoServer = 2;

// The attached device and where it was attached, for MFDShutDown.
struct Attachment {
  std::mutex mutex;
  std::optional<lanvo::Connection> server;
  jobd::ObjectId device = 0;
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
