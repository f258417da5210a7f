// A stand-in of the job server client library, from literal data, for tests
// that need no job server: device items by (item, instance), the cassette
// instances, and scripted job reads; every other call of the library fails.
// The device calls are logged. Thread-safe: job monitor threads read jobs
// while the test sets up and inspects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/vrn.h"

namespace fakevrn {

// Status of a read of an item that was never set.
constexpr KSTATUS kNotFound = 7;

// Forgets every item, script and log entry.
void Reset();

// Device items; an item not set fails its read.
void SetDeviceInt(std::uint32_t item, std::int32_t value, std::uint32_t instance = 0);
void SetDeviceBytes(std::uint32_t item, const void* bytes, std::size_t size, std::uint32_t instance = 0);
// The instances the cassette-state attribute set lists; nullopt: the set
// cannot be made.
void SetCassetteInstances(std::optional<std::vector<std::uint32_t>> instances);
// Instances whose attribute cannot be read (by index in the set).
void FailAttributeAt(std::uint32_t index);

// The device calls in order: "read 1033", "read 1034#2", "set 1036",
// "delete 1034#1", "attributes 1034", "attribute 0", "release".
std::vector<std::string> DeviceLog();
// Whether the log holds an entry.
bool Logged(const std::string& entry);

// One answer of a job read; `fail` makes the read fail.
struct JobPass {
  std::int32_t status = 0;
  std::int32_t page = 0;
  std::int32_t total = 0;
  std::string name;
  std::int32_t state = 3;
  std::string phone;
  bool fail = false;
};
// The answers to successive reads of `job`; the last one repeats. A job with
// no script fails its reads.
void ScriptJob(VRNID job, std::vector<JobPass> passes);

struct JobRead {
  VRNID job;
  std::thread::id thread;
  std::vector<JobItemRequest> entries;  // as handed over, the end entry included
};
std::vector<JobRead> JobReads();
// How many reads of `job` were made.
int ReadCount(VRNID job);

}  // namespace fakevrn
