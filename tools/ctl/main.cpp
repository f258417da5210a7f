// kestravon-ctl: command-line client of the job server. Plays the peripheral
// (device, jobs, faxes), plays another application, inspects the server and
// its events, and writes the profile as the installer would. Every failure
// ends with one sentence on standard error and a nonzero exit status.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "kestravon_version.h"

namespace {

int Fail(const char* sentence, int status) {
  std::fprintf(stderr, "kestravon-ctl: %s.\n", sentence);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args.front() == "--version") {
    std::printf("kestravon-ctl %s\n", KESTRAVON_VERSION);
    return ctl::kExitOk;
  }
  try {
    const ctl::Parsed parsed = ctl::ParseCommandLine(ctl::CommandTable(), args);
    if (!parsed.help.empty()) {
      std::cout << parsed.help;
      return ctl::kExitOk;
    }
    return parsed.invocation->Command().handler(*parsed.invocation);
  } catch (const ctl::UsageError& error) {
    return Fail(error.what(), ctl::kExitUsage);
  } catch (const ctl::ServiceError& error) {
    return Fail(error.what(), ctl::kExitService);
  } catch (const std::exception& error) {
    return Fail(error.what(), ctl::kExitService);
  }
}
