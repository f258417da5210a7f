// The job server's vocabulary: object ids and kinds, set kinds, item numbers
// the server itself gives a meaning to, event reasons and the limits that
// bound everything a client can make the server hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jobd {

using ObjectId = std::uint32_t;  // 0: none
using SessionId = std::uint32_t;
using SetId = std::uint32_t;
using RegistrationId = std::uint32_t;

// Objects that exist in every database.
constexpr ObjectId kServerObject = 0x2000000;
constexpr ObjectId kWellKnownBase = 0x1000000;  // well-known object n has id kWellKnownBase + n
constexpr ObjectId kRootObject = kWellKnownBase + 0;
constexpr ObjectId kFailedJobsObject = kWellKnownBase + 21;
constexpr std::uint32_t kWellKnownRoot = 0;
constexpr std::uint32_t kWellKnownFailedJobs = 21;
// Ids handed out to new objects start here and are never reused.
constexpr ObjectId kFirstAllocatedId = 0x100;

enum class ObjectKind : std::uint16_t {
  kServer = 1,
  kUser = 2,
  kFolder = 3,
  kDevice = 4,
  kJob = 5,
  kFax = 6,
  kFailedJob = 7,
  kRoot = 8,
  kFailedJobs = 9,
};

// Object flags.
constexpr std::uint16_t kFlagPresent = 0x1;   // a device that is attached
constexpr std::uint16_t kFlagExamined = 0x2;  // a fax or failed job someone has looked at
constexpr std::uint16_t kFlagBase = 0x4;      // a base object made by database initialisation

// Kinds of member sets, each defined on one kind of object.
enum class SetKind : std::uint32_t {
  kFolderContents = 1,  // folder: its faxes
  kUserFolders = 2,     // user: the user's folders
  kFailedJobs = 3,      // failed-jobs object: the failed jobs
  kDevices = 4,         // server: the attached devices
  kBaseObjects = 5,     // root: the base objects (empty until initialisation)
  kDeviceJobs = 6,      // device: its jobs
  kUsers = 7,           // server: the users
};
constexpr std::uint32_t kAttributeSetKind = 8;

// Job kinds, given as the subtype when a job is made: they decide which job
// items a job answers before they are written (engine/job_items.h). A job
// made without a kind answers every job item.
enum class JobKind : std::uint32_t { kUnstated = 0, kPrint = 1, kScan = 2, kFax = 3 };
constexpr bool IsJobKind(std::uint32_t code) { return code <= 3; }

// Folder types.
constexpr std::uint32_t kFolderInbox = 2;
constexpr const char* kInboxName = "InBox";

// Item numbers with a meaning to the server.
constexpr std::uint32_t kItemName = 1014;
constexpr std::uint32_t kItemModel = 1045;
constexpr std::uint32_t kItemPort = 6504;
constexpr std::uint32_t kItemShutdownState = 6008;
constexpr std::uint32_t kAttrConnectedApps = 6004;
// A job's state and status code. States 1 (done), 2 (failed) and 4 (ended)
// finish a job; any other state, 0 included, is a job still running. A job
// whose runner ended before it finished gets state 4 and the status code
// kJobStatusRunnerEnded, which no device reports.
constexpr std::uint32_t kItemJobState = 1001;
constexpr std::uint32_t kItemJobStatus = 1002;
constexpr std::uint32_t kJobStateEnded = 4;
constexpr std::uint32_t kJobStatusRunnerEnded = 0xE0D;
constexpr bool IsFinishedJobState(std::uint32_t state) { return state == 1 || state == 2 || state == kJobStateEnded; }

// Type codes of data items.
enum class ItemType : std::uint8_t { kInt16 = 2, kInt32 = 3, kText = 4, kBytes = 5 };
constexpr bool IsItemType(std::uint8_t code) { return code >= 2 && code <= 5; }

// What a client says it is at login; only applications count as connected
// applications (attribute 6004 of the server).
enum class ClientKind : std::uint8_t { kApplication = 1, kStatusServer = 2, kTool = 3 };
constexpr bool IsClientKind(std::uint8_t code) { return code >= 1 && code <= 3; }

// Registration scopes: changes of the object, or changes of one of its sets.
constexpr std::uint32_t kScopeObject = 1;
constexpr std::uint32_t kScopeSet = 2;

// Event reasons, as bits of an event's reason mask.
enum EventReason : std::uint32_t {
  kReasonInitial = 1u << 0,
  kReasonItemChanged = 1u << 1,
  kReasonMemberAdded = 1u << 2,
  kReasonMemberRemoved = 1u << 3,
  kReasonMemberChanged = 1u << 4,
  kReasonSessionConnected = 1u << 5,
  kReasonSessionLeft = 1u << 6,
  kReasonDeviceAttached = 1u << 7,
  kReasonDeviceGone = 1u << 8,
  kReasonShutdownState = 1u << 9,
  kReasonObjectDeleted = 1u << 10,
};

// Bounds on what clients can make the server hold; each has its own status.
struct EngineLimits {
  std::uint32_t maxSessions = 1024;
  // The sessions one user other than the owner may hold; 0: a quarter of
  // maxSessions (see Engine::OpenSession).
  std::uint32_t maxSessionsPerUser = 0;
  std::uint32_t maxRegistrationsPerSession = 64;
  std::uint32_t maxQueuedEvents = 256;
  std::uint32_t maxOpenSets = 64;
  // The members of every open set of one user's sessions together, in bytes
  // (4 per member, 12 per attribute record).
  std::uint32_t maxSetBytesPerUser = 4 * 1024 * 1024;
  // The resource strings charged to one user: how many, and their bytes together.
  std::uint32_t maxStringsPerUser = 1024;
  std::uint32_t maxStringBytesPerUser = 1024 * 1024;
  // The item values charged to one user (the last writer of each), in bytes together.
  std::uint32_t maxItemBytesPerUser = 16 * 1024 * 1024;
  // The items of the server, the devices and the jobs kept in memory for
  // reads, in bytes with their bookkeeping: all together, and those charged
  // to one user (no one and the items found absent count as users here).
  std::uint64_t maxCachedItemBytes = 8 * 1024 * 1024;
  std::uint64_t maxCachedItemBytesPerUser = 2 * 1024 * 1024;
  std::uint32_t maxItemsPerObject = 4096;
  std::uint32_t maxObjects = 100000;
  std::uint32_t maxValueSize = 4096;
  std::uint32_t maxNameLength = 63;
  // The finished jobs each device keeps: the newest this many, and none
  // finished longer ago than jobHistorySeconds (see Engine::TrimJobHistory).
  std::uint32_t jobHistory = 500;
  std::uint32_t jobHistorySeconds = 24 * 60 * 60;
};

// A set member of an attribute set: object, item and instance.
struct AttributeRecord {
  std::uint32_t object = 0;
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
};

// One event as a poll hands it out: changes between two polls coalesce.
struct Event {
  RegistrationId registration = 0;
  ObjectId object = 0;
  std::uint32_t reasons = 0;
  std::uint32_t changes = 0;
};

}  // namespace jobd
