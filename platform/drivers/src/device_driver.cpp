// The device-driver layer: attaches the device that the profile configures
// to the job server this machine uses, and detaches it at the end. The
// session that attached it is held open in between: the job server detaches
// a device whose attaching session ended, so a status server killed (or a job
// server restarted) never leaves a device shown as there that no driver
// holds. MFDWatch attaches it again when that session was lost.
// On a client machine, a device of that name which the server has already is
// the server machine's: it is used as it is and left attached at the end, so
// that one machine's close does not take the device away from the others.
// When the profile names a real printer (Device URI), the printer bridge
// kestravon-ippd plays the device in its place: it is started here and
// stopped at the end, and it attaches and detaches the device itself. A
// bridge that ends unasked (killed, out of memory) is reaped and started
// again after growing pauses; meanwhile the job server has detached its
// device with its session, so the device shows as unavailable.
//
// Statuses of MFDInitialize: 1 the profile told the start to fail; 2 no job
// server is known; 3 the printer bridge could not be started or ended at
// once; otherwise the job server client's status of the first step that
// failed (connect, login or attach).
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "client/client.h"
#include "drivers/device_config.h"
#include "services/drivers.h"
#include "child_supervisor.h"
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

// How often a lost attachment is tried again.
constexpr std::chrono::milliseconds kAttachRetryInterval{1000};

// The attached device and where it was attached, for MFDShutDown.
struct Attachment {
  std::mutex mutex;
  std::optional<lanvo::Connection> server;
  jobd::ObjectId device = 0;
  bool detachAtEnd = false;
  bool bridged = false;  // the printer bridge plays the device
  drivers::ChildSupervisor bridge;
  // The session that attached the device (open only when detachAtEnd).
  jobd::client::Connection holder;
  std::chrono::steady_clock::time_point lastAttempt;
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

// Attaches in a new session that is then held; the session held before
// ends only after, so the device stays attached throughout.
KSTATUS AttachAndHold(Attachment& attached, const drivers::DeviceConfig& config) {
  jobd::client::Connection connection;
  std::uint32_t status = OpenSession(connection, *attached.server);
  if (status == 0) status = AttachConfigured(connection, config, attached);
  if (status != 0) return status;
  if (attached.detachAtEnd) {
    attached.holder = std::move(connection);
  } else {
    connection.Logout();
    attached.holder.Close();
  }
  return 0;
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
  attached.bridged = true;
  attached.bridge.Supervise(
      bridge, "the printer bridge",
      [uri] { return drivers::ChildSupervisor::Started{drivers::StartBridge(drivers::BridgeProgram(), uri), false}; },
      [](const std::string& sentence) { std::fprintf(stderr, "Kestravon device driver: %s.\n", sentence.c_str()); });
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
  attached.server = server;
  const KSTATUS status = AttachAndHold(attached, config);
  if (status != 0) attached.server.reset();
  return status;
}

KSTATUS MFDAttachAgain() {
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  // The printer bridge attaches its device again itself at its next poll.
  if (attached.bridged) return 0;
  if (!attached.server) return kNoServer;
  return AttachAndHold(attached, drivers::ReadDeviceConfig());
}

KSTATUS MFDWatch() {
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  if (attached.bridged || !attached.server || !attached.detachAtEnd) return 0;
  // A lost session is a job server gone or started anew, which ended the
  // attachment with it; one that hangs keeps it. A device that someone
  // detached stays detached.
  if (!attached.holder.PeerClosed()) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (now - attached.lastAttempt < kAttachRetryInterval) return kNoServer;
  attached.lastAttempt = now;
  return AttachAndHold(attached, drivers::ReadDeviceConfig());
}

void MFDShutDown() {
  drivers::ApplyDeviceStopDelay();
  Attachment& attached = Attached();
  const std::lock_guard lock(attached.mutex);
  if (attached.bridged) {
    // The watch ends first; the bridge detaches its device as it ends.
    attached.bridge.Stop(kBridgeStopLimit);
    attached.bridged = false;
  }
  if (!attached.server) {
    return;
  }
  // Best effort: a server that is gone has no device to detach; one that
  // lost the holding session has detached it already.
  if (attached.detachAtEnd && attached.holder.IsOpen()) {
    attached.holder.DetachDevice(attached.device);
    attached.holder.Logout();
  }
  attached.holder.Close();
  attached.server.reset();
  attached.device = 0;
  attached.detachAtEnd = false;
}
