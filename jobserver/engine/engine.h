// The job server's engine: sessions, users and their folders, devices, jobs,
// failed jobs, data items, sets, resource strings and events, over the
// World (objects in memory, values in storage). Every change is committed
// through Persistence before it is applied and before the caller may
// acknowledge it. A read that storage cannot answer is STORAGE_ERROR.
// Owned by one thread (the daemon's loop); nothing here locks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events.h"
#include "engine/records.h"
#include "engine/status.h"
#include "engine/types.h"
#include "engine/world.h"

namespace jobd {

// One entry of a multi-item read.
struct ItemRead {
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
  std::uint8_t type = 0;
  std::uint16_t size = 0;  // the caller's buffer
};

// The results of a multi-item read, one per entry, their bytes together in
// one buffer. The caller keeps them from one read to the next, so that a
// read allocates nothing once they have grown.
struct ItemReadResults {
  struct Result {
    Status status = Status::kOk;
    std::uint32_t offset = 0;  // into `bytes`
    std::uint32_t length = 0;  // for text: without the terminating zero
  };
  std::vector<Result> results;
  std::vector<std::uint8_t> bytes;

  std::span<const std::uint8_t> BytesOf(const Result& result) const {
    return std::span(bytes).subspan(result.offset, result.length);
  }
  void Clear() {
    results.clear();
    bytes.clear();
  }
};

// One entry of a multi-item write; for text `bytes` is cut at its first zero
// and to `size` - 1 characters.
struct ItemWrite {
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
  std::uint8_t type = 0;
  std::uint16_t size = 0;
  std::vector<std::uint8_t> bytes;
};

// A 32-bit item around a change of its bits.
struct BitsChange {
  std::uint32_t before = 0;
  std::uint32_t after = 0;
};

struct ItemInfo {
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
  std::uint8_t type = 0;
  std::uint32_t length = 0;
};

struct DeviceIdentity {
  std::uint32_t model = 0;
  std::string name;
  std::array<std::uint8_t, 16> port{};
};

struct LoginResult {
  ObjectId user = 0;
};

struct ServerCounts {
  std::uint32_t sessions = 0;      // logged-in sessions of any kind
  std::uint32_t applications = 0;  // logged-in sessions of applications
  bool initialized = false;
};

// The 124-byte folder record: folder id, owner, type, member count,
// unexamined count, name (64 bytes), and at offset 120 the new-faxes word.
using FolderRecord = std::array<std::uint8_t, 124>;

class Engine {
 public:
  Engine(Persistence& persistence, const EngineLimits& limits, Snapshot snapshot);

  const EngineLimits& Limits() const { return m_limits; }
  // How many change sets have been committed so far.
  std::uint64_t Commits() const { return m_commits; }
  // The items kept in memory for reads (see World).
  const ItemCache& Cache() const { return m_world.Cache(); }
  // Takes the persistent state anew, as persistence now holds it, after a
  // group of commits it had accepted was lost. Sessions, their sets and the
  // event registrations stay.
  void Reload(Snapshot snapshot);

  // Sessions. OpenSession fails with TOO_MANY_SESSIONS at the limit. A
  // session for `account` when it is not the `owner` (the account the
  // server runs as) fails too when that account holds its share
  // (UserSessionLimit), or when all users but the owner together hold all
  // but the owner's room (OwnerRoom): so no remote account, nor all of them
  // together, can take every session from the owner.
  Status OpenSession(SessionId& session, const std::string& account = {}, bool owner = true);
  std::uint32_t UserSessionLimit() const;
  std::uint32_t OwnerRoom() const;
  // Ends a session: logs it out (an event for the server's registrations)
  // and frees its registrations, queue and sets.
  void CloseSession(SessionId session);
  // The device's volatile state belongs to the login that wrote it: the
  // attachments it made, the bits it set with ChangeBits and the jobs it
  // made or runs that are not finished. The logout, or the end of the
  // session however it comes, ends them: its jobs get state 4 with status
  // kJobStatusRunnerEnded, its bits are cleared where no other live session
  // set them too, and a device no live session holds attached is detached,
  // with the events of any such change. LeaveState gives up the session's
  // ownership instead: what it wrote then stands, owned by nobody, until it
  // is changed or the job server starts again.
  Status LeaveState(SessionId session);
  // At start, before any session: nothing volatile of the last run counts.
  // Detaches every device, ends every job not finished (state 4, status
  // kJobStatusRunnerEnded) and clears the bits the last run's sessions owned
  // (`leftClaims`, as storage kept them). Durable things stay.
  Status EndLastRun(const std::map<ItemKey, std::uint32_t>& leftClaims);
  // Logs the session in as `userName`, creating the user and the user's
  // InBox on first login. The first status server logged in begins a new
  // run of the peripheral system: a shutdown state left nonzero by the last
  // run (its finished shutdown, or a status server that ended while a close
  // was being confirmed) is made 0, or no close could ever be asked again.
  Status Login(SessionId session, const std::string& userName, ClientKind kind, LoginResult& result);
  Status Logout(SessionId session);
  bool IsLoggedIn(SessionId session) const;
  ClientKind KindOf(SessionId session) const;
  ServerCounts Counts() const;

  // Database.
  // Creates the base objects once; later calls change nothing. `baseCount`
  // is the number of base objects afterwards.
  Status InitializeDatabase(std::uint32_t& baseCount);
  Status GetWellKnownId(std::uint32_t number, ObjectId& object) const;

  // TCP users' derived keys: stored or removed durably, as any change is;
  // the engine keeps nothing of them in memory.
  Status PutCredential(const std::string& user, const Credential& credential);
  Status RemoveCredential(const std::string& user);

  // Users and folders; a user reaches only the user's own folders.
  Status GetUserFolder(SessionId session, ObjectId user, std::uint32_t type, ObjectId& folder) const;
  Status ReadFolderRecord(SessionId session, ObjectId folder, FolderRecord& record) const;
  Status CountUnexamined(SessionId session, ObjectId object, std::uint32_t& count) const;

  // Sets: snapshots held by the session until released, their rows kept in
  // storage (Persistence's set rows), not in memory.
  Status EstablishSet(SessionId session, std::uint32_t kind, ObjectId object, SetId& set, std::uint32_t& count);
  Status EstablishAttributeSet(SessionId session, ObjectId object, std::uint32_t kind, std::uint32_t item, SetId& set,
                               std::uint32_t& count);
  Status GetSetMember(SessionId session, SetId set, std::uint32_t index, ObjectId& member) const;
  Status GetAttribute(SessionId session, SetId set, std::uint32_t index, AttributeRecord& record) const;
  Status ReleaseSet(SessionId session, SetId set);

  // Data items. A read's status is that of the object, or else of the first
  // entry that failed; `results` holds one result per entry either way. A
  // job answers the items of its kind's dictionary before they are written
  // (engine/job_items.h); any other item never written is ITEM_NOT_FOUND.
  Status ReadItems(SessionId session, ObjectId object, std::span<const ItemRead> reads,
                   ItemReadResults& results) const;
  // All entries or none; `failedIndex` names the entry that was refused
  // (the number of entries when the object or the whole list was refused).
  // The values are charged to the session's user: ITEM_QUOTA_EXCEEDED when
  // the user's item values would be more bytes together than the quota allows.
  // A write of a 32-bit item ends every session's ownership of its bits; a
  // write of a job's state makes the writer the job's runner until the job
  // is finished.
  Status WriteItems(SessionId session, ObjectId object, std::span<const ItemWrite> writes, std::size_t& failedIndex);
  // Clears the bits of `clear`, then sets those of `set`, in one 32-bit item
  // (one never written counts as 0), read and committed as one step, so
  // writers of other bits of the same item keep theirs. Raises the object's
  // event as a write does. TYPE_MISMATCH for an item of another type. The
  // session owns the bits it sets until they are cleared (by anyone).
  Status ChangeBits(SessionId session, ObjectId object, std::uint32_t item, std::uint32_t instance, std::uint32_t set,
                    std::uint32_t clear, BitsChange& change);
  Status DeleteItem(SessionId session, ObjectId object, std::uint32_t item, std::uint32_t instance);
  Status ListItems(SessionId session, ObjectId object, std::vector<ItemInfo>& items) const;
  // Charged to the session's user: VALUE_QUOTA_EXCEEDED when the user's
  // strings would be more, or longer together, than the quota allows.
  Status WriteString(SessionId session, std::uint32_t number, std::string_view text);
  Status ReadString(std::uint32_t number, std::string& text) const;

  // Devices.
  Status GetDeviceId(ObjectId& device) const;
  Status CheckDevice(ObjectId device) const;
  // The session holds the attachment until it ends or the device is detached.
  Status AttachDevice(SessionId session, const DeviceIdentity& identity, ObjectId& device);
  Status DetachDevice(ObjectId device);

  // Jobs, faxes, failed jobs and folders. `subtype` is a folder's type or a
  // job's kind (JobKind; BAD_ARGUMENT for another number); other kinds keep 0.
  Status CreateObject(SessionId session, ObjectKind kind, ObjectId container, std::uint32_t subtype,
                      const std::string& name, ObjectId& object);
  Status DeleteObject(SessionId session, ObjectId object);
  Status SetExamined(SessionId session, ObjectId object, bool examined);
  Status GetObjectInfo(SessionId session, ObjectId object, ObjectRecord& info) const;

  // Housekeeping of the job history: a job is finished once its state (item
  // 1001) reads 1, 2 or 4. Of each device's finished jobs the newest
  // Limits().jobHistory stay, and none seen finished longer than
  // Limits().jobHistorySeconds before `now` (a job finished before a restart
  // counts from the first run after it). Received faxes and failed jobs are
  // never touched. Deletes at most kTrimBatch jobs a call; `deleted` says
  // how many it did.
  static constexpr std::size_t kTrimBatch = 2000;
  Status TrimJobHistory(std::chrono::steady_clock::time_point now, std::size_t& deleted);

  // Events. Registering on the server object queues one initial event.
  Status Register(SessionId session, ObjectId object, std::uint32_t scope, std::uint32_t setKind,
                  RegistrationId& registration);
  Status Unregister(SessionId session, RegistrationId registration);
  // EVENTS_DROPPED when the queue overflowed since the last poll; the
  // remaining events are in `result` all the same.
  Status Poll(SessionId session, PollResult& result);

 private:
  // The rows themselves are in storage.
  struct OpenSet {
    bool attribute = false;
    std::uint32_t count = 0;
  };
  struct Session {
    std::string account;  // counted in m_accountSessions unless the owner's
    bool owner = true;
    bool loggedIn = false;
    ObjectId user = 0;
    ClientKind kind = ClientKind::kTool;
    std::map<SetId, OpenSet> sets;
  };

  // Who owns each bit of an item: live sessions, or kStanding for what a
  // session left standing.
  using BitClaims = std::map<SessionId, std::uint32_t>;
  static constexpr SessionId kStanding = 0;
  // A ChangeBits request as a write carries it.
  struct BitsRequest {
    std::uint32_t set = 0;
    std::uint32_t clear = 0;
  };

  const Session* FindSession(SessionId session) const;
  Session* FindSession(SessionId session);
  ObjectId UserOf(SessionId session) const;
  // NOT_FOUND for a missing object, ACCESS_DENIED for another user's private one.
  Status CheckAccess(SessionId session, ObjectId object) const;
  // As CheckAccess, and DEVICE_ABSENT for a device that is not attached.
  Status CheckItemAccess(SessionId session, ObjectId object) const;
  Status Commit(const ChangeSet& changes);
  // Commits with the effect World::Measure found for `changes`.
  Status Commit(const ChangeSet& changes, const ChangeEffect& effect);
  ObjectId AllocateId(Counters& counters) const;
  Status CheckWrite(const ItemWrite& write, ItemValue& value) const;
  // The item as stored, or else as a job's dictionary has it before it is
  // written; empty (null) when neither has it. The pointer lasts until the
  // next read or change of the world.
  Status StoredOrUnwritten(const ItemKey& key, std::optional<ItemValue>& value) const;
  Status StoredOrUnwritten(const ItemKey& key, const ItemValue*& value) const;
  // TOO_MANY_ITEMS or ITEM_QUOTA_EXCEEDED when a write would pass a limit.
  Status CheckItemLimits(ObjectId object, ObjectId user, const ChangeEffect& effect) const;
  Status WriteItems(SessionId session, ObjectId object, std::span<const ItemWrite> writes, std::size_t& failedIndex,
                    const BitsRequest* bits);
  void NotifyItemsChanged(ObjectId object, std::span<const ItemWrite> writes,
                          const std::optional<StoredItem>& oldShutdownState);
  // engine_ownership.cpp: the claims of the items a write touches as it
  // leaves them, and their rows for storage.
  std::map<ItemKey, BitClaims> ClaimsAfterWrite(SessionId session, ObjectId object, std::span<const ItemWrite> writes,
                                                const BitsRequest* bits) const;
  static void AddClaimRows(const std::map<ItemKey, BitClaims>& claims, ChangeSet& changes);
  // After the commit of a write: its claims, and the runner of a job whose state it wrote.
  void NoteWrite(SessionId session, ObjectId object, std::span<const ItemWrite> writes,
                 std::map<ItemKey, BitClaims> claims);
  void ForgetObjects(std::span<const ObjectId> objects);
  void EndOwnedState(SessionId session);
  // The values a session's end leaves: its jobs ended, its bits cleared.
  bool EndJobsOf(SessionId session, std::map<ItemKey, ItemValue>& values) const;
  bool ClearBitsOf(SessionId session, std::map<ItemKey, ItemValue>& values) const;
  std::vector<ObjectRecord> DevicesLeftBy(SessionId session) const;
  bool EndedJobValues(ObjectId job, std::map<ItemKey, ItemValue>& values) const;
  bool ClearedWord(const ItemKey& key, std::uint32_t bits, std::map<ItemKey, ItemValue>& values) const;
  bool StatusServerLoggedIn() const;
  Status ResetShutdownState();
  void NotifyMembership(const ObjectRecord& member, std::uint32_t reason);
  bool SetKindFits(std::uint32_t kind, const ObjectRecord& object) const;
  std::vector<ObjectId> SetMembers(std::uint32_t kind, const ObjectRecord& object) const;
  Status AttributeMembers(ObjectId object, std::uint32_t item, std::vector<AttributeRecord>& records) const;
  Status StoreSet(SessionId session, bool attribute, std::span<const AttributeRecord> rows, SetId& id,
                  std::uint32_t& count);
  static std::size_t SetBytes(bool attribute, std::size_t count);
  void ReleaseSets(Session& session);
  std::size_t OpenSetBytesOf(ObjectId user) const;
  const OpenSet* FindSet(SessionId session, SetId set) const;
  ObjectRecord NewUser(const std::string& name, Counters& counters) const;
  ObjectRecord NewFolder(ObjectId user, std::uint32_t type, const std::string& name, Counters& counters) const;
  Status CheckNewObject(SessionId session, ObjectKind kind, ObjectId container, const std::string& name) const;

  // Finished jobs found by the housekeeping, with when it first saw them so.
  bool JobFinished(ObjectId job, std::chrono::steady_clock::time_point now,
                   std::map<ObjectId, std::chrono::steady_clock::time_point>& seen);
  std::map<ObjectId, std::chrono::steady_clock::time_point> m_finishedJobs;

  Persistence& m_persistence;
  EngineLimits m_limits;
  World m_world;
  EventHub m_events;
  std::map<SessionId, Session> m_sessions;
  // The sessions of each account but the owner's, and of all of them.
  std::map<std::string, std::uint32_t> m_accountSessions;
  std::uint32_t m_othersSessions = 0;
  // The volatile state's owners: bits per item, the sessions holding each
  // present device attached, the session running each unfinished job.
  std::map<ItemKey, BitClaims> m_bitClaims;
  std::map<ObjectId, std::set<SessionId>> m_attachments;
  std::map<ObjectId, SessionId> m_jobRunners;
  std::uint64_t m_commits = 0;
  SessionId m_nextSession = 1;
  SetId m_nextSet = 1;
};

}  // namespace jobd
