// The command line of kestravon-jobd, and the defaults for what it leaves
// out (the profile's job server keys, then the XDG folders).
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "daemon/daemon.h"

namespace jobd {

struct Options {
  bool help = false;
  bool version = false;
  bool foreground = false;
  bool fingerprint = false;  // print the TLS key's fingerprint (making the key when missing), then end
  std::optional<std::string> setSecretUser;  // store a TCP secret read from standard input, then end
  bool itemQuotaGiven = false;               // --max-item-bytes was given: the profile's key does not count
  bool jobHistoryGiven = false;              // --job-history was given: the profile's key does not count
  DaemonConfig config;
};

// Parses the arguments (argv[0] is the program). False with `error` holding
// one sentence when an option is unknown, lacks its value or has a bad one.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
// Fills in what the command line did not give from the profile (the item
// value quota, the TCP listeners, the socket and database paths) and the
// defaults. False with a one-sentence `error` when the profile's are bad.
bool ApplyDefaults(Options& options, std::string& error);
// The text of --help.
const char* UsageText();

}  // namespace jobd
