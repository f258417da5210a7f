// The literal-data stand-in of the client library's device and job calls.
#include "tests/status/fake_vrn.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace fakevrn {
namespace {

// A list longer than this has lost its end entry.
constexpr std::size_t kMaxListEntries = 32;
// The one handle VrnEstablishAttributeSet gives out. VrnGetAttribute refuses every other value, so
// a caller that mixes up its handles gets kNotFound instead of a record.
constexpr VRNID kCassetteSet = 77;

// All that the tests set and the library calls read or record, under one mutex. The mutex is not
// recursive, so a function that holds it must not call another one that locks; SetDeviceInt and
// Logged therefore take no lock themselves and leave it to the function they call.
struct State {
  std::mutex mutex;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> items;
  // An empty list differs from nullopt: the set is then made, with a count of 0.
  std::optional<std::vector<std::uint32_t>> cassettes;
  // Positions in the set, not instance numbers: with cassettes {2, 5}, index 1 fails the record of
  // instance 5.
  std::set<std::uint32_t> failedAttributes;
  std::vector<std::string> log;
  std::map<VRNID, std::vector<JobPass>> scripts;
  // Counts the reads answered per job and may run past the script's end; VrnOpenJobAndRead caps it
  // when it picks the answer.
  std::map<VRNID, std::size_t> nextPass;
  std::vector<JobRead> reads;
};

// Built on first use, which C++ makes safe even when several threads come first together.
State& Fake() {
  static State state;
  return state;
}

// Instance 0 is left out of the text, so a test looks for "read 1033" and not "read 1033#0".
std::string Entry(const char* op, std::uint32_t item, std::uint32_t instance) {
  return std::string(op) + " " + std::to_string(item) + (instance != 0 ? "#" + std::to_string(instance) : "");
}

// Compares raw bytes, any padding included, so an end entry must be zero throughout.
bool IsEnd(const JobItemRequest& entry) {
  static const JobItemRequest kZero{};
  return std::memcmp(&entry, &kZero, sizeof entry) == 0;
}

// Never writes more than the entry's own size; size must not exceed what bytes points to. An entry
// of 2 bytes gets the first two bytes of a 4-byte value.
void Put(const JobItemRequest& entry, const void* bytes, std::size_t size) {
  std::memcpy(entry.destination, bytes, std::min<std::size_t>(size, entry.size));
}

// The entry's size must be at least 1, as one byte is kept for the terminator: an entry of 25
// bytes takes at most 24 characters.
void PutText(const JobItemRequest& entry, const std::string& text) {
  const std::size_t length = std::min<std::size_t>(text.size(), entry.size - 1u);
  std::memcpy(entry.destination, text.data(), length);
  static_cast<char*>(entry.destination)[length] = '\0';
}

// The item number picks the field of the pass. An unknown item leaves its destination untouched,
// and the read as a whole still succeeds.
void Fill(const JobItemRequest& entry, const JobPass& pass) {
  switch (entry.item) {
    case 1001: Put(entry, &pass.state, 4); break;
    case 1002: Put(entry, &pass.status, 4); break;
    case 1004: Put(entry, &pass.total, 4); break;
    case 1005: Put(entry, &pass.page, 4); break;
    case 1014: PutText(entry, pass.name); break;
    case 1700: PutText(entry, pass.phone); break;
    default: break;
  }
}

}  // namespace

void Reset() {
  State& s = Fake();
  std::lock_guard lock(s.mutex);
  s.items.clear();
  s.cassettes.reset();
  s.failedAttributes.clear();
  s.log.clear();
  s.scripts.clear();
  s.nextPass.clear();
  s.reads.clear();
}

void SetDeviceInt(std::uint32_t item, std::int32_t value, std::uint32_t instance) {
  SetDeviceBytes(item, &value, sizeof value, instance);
}

void SetDeviceBytes(std::uint32_t item, const void* bytes, std::size_t size, std::uint32_t instance) {
  State& s = Fake();
  std::lock_guard lock(s.mutex);
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  // Replaces the former value whole, its length too, so a shorter value also shortens later reads.
  s.items[{item, instance}] = std::vector<std::uint8_t>(begin, begin + size);
}

void SetCassetteInstances(std::optional<std::vector<std::uint32_t>> instances) {
  State& s = Fake();
  std::lock_guard lock(s.mutex);
  s.cassettes = std::move(instances);
}

void FailAttributeAt(std::uint32_t index) {
  State& s = Fake();
  std::lock_guard lock(s.mutex);
  s.failedAttributes.insert(index);
}

std::vector<std::string> DeviceLog() {
  State& s = Fake();
  std::lock_guard lock(s.mutex);
  return s.log;
}

// Searches a copy, after DeviceLog has let go of the lock. The whole entry must match: "read 1034"
// does not find "read 1034#2".
bool Logged(const std::string& entry) {
  const std::vector<std::string> log = DeviceLog();
  return std::find(log.begin(), log.end(), entry) != log.end();
}

void ScriptJob(VRNID job, std::vector<JobPass> passes) {
  State& s = Fake();
  std::lock_guard lock(s.mutex);
  s.scripts[job] = std::move(passes);
  // A job scripted again starts over at its first answer, however many reads it had before.
  s.nextPass[job] = 0;
}

std::vector<JobRead> JobReads() {
  State& s = Fake();
  std::lock_guard lock(s.mutex);
  return s.reads;
}

// Failed reads count too, because VrnOpenJobAndRead records a read before it decides on the
// answer.
int ReadCount(VRNID job) {
  const std::vector<JobRead> reads = JobReads();
  return static_cast<int>(std::count_if(reads.begin(), reads.end(), [job](const JobRead& r) { return r.job == job; }));
}

}  // namespace fakevrn

using fakevrn::Fake;

KSTATUS VrnGetDeviceData(VRNID, std::uint32_t item, std::uint32_t instance, std::uint32_t, std::uint32_t size,
                         void* buffer) {
  auto& s = Fake();
  std::lock_guard lock(s.mutex);
  // Logged before the lookup, so a read that fails is in the log as well.
  s.log.push_back(fakevrn::Entry("read", item, instance));
  const auto found = s.items.find({item, instance});
  if (found == s.items.end()) return fakevrn::kNotFound;
  // Copies the shorter of the two lengths. The rest of a larger buffer keeps its content, and the
  // call still succeeds.
  std::memcpy(buffer, found->second.data(), std::min<std::size_t>(size, found->second.size()));
  return 0;
}

KSTATUS VrnSetDeviceData(VRNID, std::uint32_t item, std::uint32_t instance, std::uint32_t, std::uint32_t size,
                         void* buffer) {
  auto& s = Fake();
  std::lock_guard lock(s.mutex);
  s.log.push_back(fakevrn::Entry("set", item, instance));
  const auto* begin = static_cast<const std::uint8_t*>(buffer);
  // The stored bytes are what the next VrnGetDeviceData returns; an item that was not there before
  // is created.
  s.items[{item, instance}] = std::vector<std::uint8_t>(begin, begin + size);
  return 0;
}

KSTATUS VrnDeleteDeviceData(VRNID, std::uint32_t item, std::uint32_t instance, std::uint32_t, std::uint32_t, void*) {
  auto& s = Fake();
  std::lock_guard lock(s.mutex);
  s.log.push_back(fakevrn::Entry("delete", item, instance));
  // Keys are unique, so erase gives 1 or 0; deleting the same item twice fails the second time.
  return s.items.erase({item, instance}) == 1 ? 0 : fakevrn::kNotFound;
}

KSTATUS VrnEstablishAttributeSet(VRNID, std::uint32_t kind, std::uint32_t item, std::uint32_t, VRNID* set,
                                 std::uint16_t* count) {
  auto& s = Fake();
  std::lock_guard lock(s.mutex);
  s.log.push_back(fakevrn::Entry("attributes", item, 0));
  // On failure neither the handle nor the count is written.
  if (kind != 8 || item != 1034 || !s.cassettes) return fakevrn::kNotFound;
  *set = fakevrn::kCassetteSet;
  *count = static_cast<std::uint16_t>(s.cassettes->size());
  return 0;
}

KSTATUS VrnGetAttribute(VRNID set, std::uint32_t index, AttributeRecord* record) {
  auto& s = Fake();
  std::lock_guard lock(s.mutex);
  s.log.push_back("attribute " + std::to_string(index));
  // The order matters: the list must be known to exist before its size is taken, and the index
  // must be in range before the record below uses it.
  if (set != fakevrn::kCassetteSet || !s.cassettes || index >= s.cassettes->size() ||
      s.failedAttributes.count(index) != 0) {
    return fakevrn::kNotFound;
  }
  *record = AttributeRecord{0, 1034, (*s.cassettes)[index]};
  return 0;
}

// Accepts any handle and leaves the cassettes as they are; the log entry is the only trace of the
// release.
KSTATUS VrnReleaseAttrSet(VRNID) {
  auto& s = Fake();
  std::lock_guard lock(s.mutex);
  s.log.push_back("release");
  return 0;
}

KSTATUS VrnOpenJobAndRead(VRNID job, JobItemRequest* list) {
  auto& s = Fake();
  std::lock_guard lock(s.mutex);
  fakevrn::JobRead read{job, std::this_thread::get_id(), {}};
  bool ended = false;
  for (std::size_t i = 0; i < fakevrn::kMaxListEntries && !ended; ++i) {
    // The entry is copied before it is tested, so the end entry is part of the record.
    read.entries.push_back(list[i]);
    ended = fakevrn::IsEnd(list[i]);
  }
  s.reads.push_back(read);
  const auto script = s.scripts.find(job);
  // A list without an end entry within the limit is refused, but only after it was recorded above,
  // so a test can still inspect it.
  if (!ended || script == s.scripts.end() || script->second.empty()) return fakevrn::kNotFound;
  std::size_t& next = s.nextPass[job];
  // With two answers, successive reads take indexes 0, 1, 1 and so on.
  const fakevrn::JobPass& pass = script->second[std::min(next, script->second.size() - 1)];
  ++next;
  // The counter has already moved on, so a failing answer is used up and the next read gets the
  // one after it. No destination is written.
  if (pass.fail) return fakevrn::kNotFound;
  // Stops one short of the end entry, which has no destination.
  for (std::size_t i = 0; i + 1 < read.entries.size(); ++i) fakevrn::Fill(read.entries[i], pass);
  return 0;
}

// The rest of the library: these tests never log in, so every other call
// fails (the two calls whose success is nonzero return 0).
KSTATUS VuLogin(VRNID*, VRNID*, int) { return fakevrn::kNotFound; }
KSTATUS VuLogout(VRNID) { return fakevrn::kNotFound; }
KSTATUS VrnInitialize() { return fakevrn::kNotFound; }
KSTATUS VrnShutdown() { return fakevrn::kNotFound; }
KSTATUS VrnLoginDDS(const char*, const char*, VRNID*, int, int) { return fakevrn::kNotFound; }
KSTATUS VrnLogoutDDS(int) { return fakevrn::kNotFound; }
KSTATUS VrnGetServerName(char*) { return fakevrn::kNotFound; }
KSTATUS VrnGetServerMode(std::uint16_t*) { return fakevrn::kNotFound; }
KSTATUS VuInitializeDB() { return 0; }
KSTATUS VrnGetWellKnownId(std::uint32_t, VRNID*) { return fakevrn::kNotFound; }
KSTATUS VrnEstablishSet(std::uint32_t, VRNID, std::uint32_t, VRNID*, std::uint16_t*) { return fakevrn::kNotFound; }
KSTATUS VrnReleaseSet(VRNID) { return fakevrn::kNotFound; }
KSTATUS VrnRegisterEventMsg(VRNID, std::uint32_t, std::uint32_t, VRNID*, HWND, UINT) { return fakevrn::kNotFound; }
KSTATUS VrnUnregisterEvent(VRNID) { return fakevrn::kNotFound; }
KSTATUS VrnPollEvents() { return fakevrn::kNotFound; }
BOOL VrnServerNotAnswering(KSTATUS) { return FALSE; }
BOOL VrnServerSilent(KSTATUS) { return FALSE; }
KSTATUS VrnGetDeviceID(VRNID*) { return fakevrn::kNotFound; }
KSTATUS VrnCheckIfDeviceConnected(VRNID) { return fakevrn::kNotFound; }
KSTATUS VrnGetServerData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  return fakevrn::kNotFound;
}
KSTATUS VrnSetServerData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  return fakevrn::kNotFound;
}
KSTATUS VrnWriteRscString(std::uint32_t, std::uint32_t, const char*) { return fakevrn::kNotFound; }
KSTATUS VrnGetServersList(ServerListEntry*, std::uint32_t, std::uint16_t*) { return fakevrn::kNotFound; }
KSTATUS VuSelectFromDDSServerDialog(const char*, ServerConnectionEntry*, std::uint32_t*) { return fakevrn::kNotFound; }
KSTATUS VuGetUserFolderByType(VRNID, std::uint32_t, VRNID*) { return 0; }
KSTATUS VrnReadFolderAttributes(VRNID, FolderAttributes*, std::uint32_t) { return fakevrn::kNotFound; }
KSTATUS VrnCountUnexaminedFailedJobs(VRNID, std::uint16_t*) { return fakevrn::kNotFound; }
