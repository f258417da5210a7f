// What the benchmarks share: a kestravon-jobd on a temporary socket and
// database for the whole run, and percentiles of measured samples.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "client/client.h"

namespace kvbench {

struct Daemon {
  std::string folder;
  std::string socket;
  pid_t pid = -1;
  jobd::client::Endpoint Endpoint() const;
};

// Starts the daemon (extra options appended) in a new temporary folder and
// waits until it answers; false when it does not within ten seconds.
bool StartDaemon(const char* namePrefix, const std::vector<std::string>& extraOptions, Daemon& daemon);
// Starts it again on the same socket and database (after it was killed).
bool RestartDaemon(const std::vector<std::string>& extraOptions, Daemon& daemon);
// Stops it (SIGTERM, wait) and removes the folder.
void StopDaemon(Daemon& daemon);

// The sample at this fraction (0.5: the median) of the sorted samples.
double Percentile(std::vector<double>& samples, double fraction);

}  // namespace kvbench
