// The printer bridge kestravon-ippd as a child of the device-driver layer:
// started for the profile's device URI in place of the simulated device, and
// stopped again at the end. Called by MFDInitialize and MFDShutDown.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "lanvo/connections.h"

namespace drivers {

// $KESTRAVON_IPPD when set and not empty, else kestravon-ippd in the folder
// of this process's program.
std::string BridgeProgram();

// Starts `program --parent <this pid> uri` (it ends with this process) in a session
// of its own, with the signals it relies on in their default state. Its pid,
// or 0 when it could not be started.
pid_t StartBridge(const std::string& program, const std::string& uri);

// Waits until a device is attached on the server (true), or until the bridge
// has ended or the limit (real time) has passed (false).
bool WaitUntilAttached(pid_t bridge, const lanvo::Connection& server, std::chrono::milliseconds limit);

}  // namespace drivers
