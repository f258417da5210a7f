// Sessions, logins, users and their InBox, database initialisation, and the
// access rules every other operation starts with.
#include <algorithm>

#include "engine/engine.h"
#include "engine/ids.h"

namespace jobd {

Engine::Engine(Persistence& persistence, const EngineLimits& limits, Snapshot snapshot)
    : m_persistence(persistence),
      m_limits(limits),
      m_world(persistence, std::move(snapshot), limits.maxCachedItemBytes, limits.maxCachedItemBytesPerUser),
      m_events(limits.maxRegistrationsPerSession, limits.maxQueuedEvents) {}

Status Engine::OpenSession(SessionId& session, const std::string& account, bool owner) {
  if (m_sessions.size() >= m_limits.maxSessions) {
    return Status::kTooManySessions;
  }
  if (!owner) {
    const auto held = m_accountSessions.find(account);
    if (m_othersSessions >= m_limits.maxSessions - OwnerRoom() ||
        (held != m_accountSessions.end() && held->second >= UserSessionLimit())) {
      return Status::kTooManySessions;
    }
    ++m_accountSessions[account];
    ++m_othersSessions;
  }
  session = TakeFreeId(m_nextSession, [this](SessionId id) { return m_sessions.count(id) != 0; });
  Session& made = m_sessions[session];
  made.account = account;
  made.owner = owner;
  return Status::kOk;
}

std::uint32_t Engine::UserSessionLimit() const {
  const std::uint32_t share = m_limits.maxSessionsPerUser != 0 ? m_limits.maxSessionsPerUser : m_limits.maxSessions / 4;
  return std::clamp<std::uint32_t>(share, 1, m_limits.maxSessions);
}

std::uint32_t Engine::OwnerRoom() const {
  // A sixteenth, and at least one session whenever there are two.
  return m_limits.maxSessions < 2 ? 0 : std::max<std::uint32_t>(1, m_limits.maxSessions / 16);
}

void Engine::CloseSession(SessionId session) {
  if (IsLoggedIn(session)) {
    Logout(session);
  }
  m_events.RemoveSession(session);
  const auto found = m_sessions.find(session);
  if (found == m_sessions.end()) {
    return;
  }
  if (!found->second.owner) {
    const auto held = m_accountSessions.find(found->second.account);
    if (held != m_accountSessions.end() && --held->second == 0) {
      m_accountSessions.erase(held);
    }
    --m_othersSessions;
  }
  m_sessions.erase(found);
}

// The session's state is changed last, after the steps that can fail, so a storage error leaves it
// logged out. A known name reuses its user; an unknown one gets a user and an InBox in a single
// commit.
Status Engine::Login(SessionId session, const std::string& userName, ClientKind kind, LoginResult& result) {
  Session* state = FindSession(session);
  if (state == nullptr) {
    return Status::kBadState;
  }
  if (state->loggedIn) {
    return Status::kAlreadyLoggedIn;
  }
  if (userName.empty() || userName.size() > m_limits.maxNameLength) {
    return Status::kBadArgument;
  }
  ObjectId user = m_world.UserByName(userName);
  if (user == 0) {
    // First login of this user: the user and the user's InBox come into being.
    ChangeSet changes;
    Counters counters = m_world.GetCounters();
    const ObjectRecord record = NewUser(userName, counters);
    const ObjectRecord inbox = NewFolder(record.id, kFolderInbox, kInboxName, counters);
    // Both ids come from the same counters: with nextObjectId at 100, the user gets 100 and the
    // InBox 101. If either is 0 nothing is stored, so no user is left without an InBox.
    if (record.id == 0 || inbox.id == 0) {
      return Status::kTooManyObjects;
    }
    changes.putObjects = {record, inbox};
    changes.putCounters = true;
    changes.counters = counters;
    if (const Status status = Commit(changes); status != Status::kOk) {
      return status;
    }
    user = record.id;
  }
  // This session is not yet marked as logged in, so the test sees the other sessions alone. A
  // second status server therefore leaves the shutdown state as it is.
  if (kind == ClientKind::kStatusServer && !StatusServerLoggedIn()) {
    if (const Status status = ResetShutdownState(); status != Status::kOk) {
      return status;
    }
  }
  state->loggedIn = true;
  state->user = user;
  state->kind = kind;
  result.user = user;
  m_events.Notify(kServerObject, kReasonSessionConnected);
  return Status::kOk;
}

bool Engine::StatusServerLoggedIn() const {
  return std::any_of(m_sessions.begin(), m_sessions.end(), [](const auto& entry) {
    return entry.second.loggedIn && entry.second.kind == ClientKind::kStatusServer;
  });
}

// Only a state that exists and is not 0 is written; its change is an event.
Status Engine::ResetShutdownState() {
  const ItemKey key{kServerObject, kItemShutdownState, 0};
  std::optional<StoredItem> current;
  if (!m_world.FindItem(key, current)) {
    return Status::kStorageError;
  }
  const ItemValue running{ItemType::kInt16, {0, 0}};
  if (!current || current->value == running) {
    return Status::kOk;
  }
  ChangeSet changes;
  changes.putItems.emplace_back(key, running);
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  m_events.Notify(kServerObject, kReasonShutdownState);
  return Status::kOk;
}

Status Engine::Logout(SessionId session) {
  Session* state = FindSession(session);
  if (state == nullptr || !state->loggedIn) {
    return Status::kNotLoggedIn;
  }
  // So does the device state it wrote.
  EndOwnedState(session);
  // Registrations and sets belong to the login that made them.
  m_events.RemoveSession(session);
  ReleaseSets(*state);
  state->loggedIn = false;
  state->user = 0;
  m_events.Notify(kServerObject, kReasonSessionLeft);
  return Status::kOk;
}

bool Engine::IsLoggedIn(SessionId session) const {
  const Session* state = FindSession(session);
  return state != nullptr && state->loggedIn;
}

ClientKind Engine::KindOf(SessionId session) const {
  const Session* state = FindSession(session);
  return state == nullptr ? ClientKind::kTool : state->kind;
}

// Counts logins, not open sessions: with one application and one tool logged in and a third
// session idle, sessions is 2 and applications is 1.
ServerCounts Engine::Counts() const {
  ServerCounts counts;
  for (const auto& [id, session] : m_sessions) {
    if (session.loggedIn) {
      ++counts.sessions;
      counts.applications += session.kind == ClientKind::kApplication ? 1 : 0;
    }
  }
  const ObjectRecord* failedJobs = m_world.Find(kFailedJobsObject);
  counts.initialized = failedJobs != nullptr && (failedJobs->flags & kFlagBase) != 0;
  return counts;
}

// Can be run again: base objects already flagged and a stored shutdown state are left alone, so a
// second run commits nothing and sends no event, yet still fills baseCount.
Status Engine::InitializeDatabase(std::uint32_t& baseCount) {
  ChangeSet changes;
  for (const ObjectId id : {kServerObject, kFailedJobsObject}) {
    const ObjectRecord* existing = m_world.Find(id);
    if (existing != nullptr && (existing->flags & kFlagBase) != 0) {
      continue;
    }
    ObjectRecord base;
    if (existing != nullptr) {
      base = *existing;
    } else {
      base.id = id;
      base.kind = ObjectKind::kFailedJobs;
      base.name = "failed jobs";
    }
    base.flags |= kFlagBase;
    changes.putObjects.push_back(base);
  }
  const ItemKey shutdownState{kServerObject, kItemShutdownState, 0};
  std::optional<StoredItem> current;
  if (!m_world.FindItem(shutdownState, current)) {
    return Status::kStorageError;
  }
  if (!current) {
    changes.putItems.emplace_back(shutdownState, ItemValue{ItemType::kInt16, {0, 0}});
  }
  if (!changes.Empty()) {
    if (const Status status = Commit(changes); status != Status::kOk) {
      return status;
    }
    m_events.Notify(kRootObject, kReasonMemberAdded, static_cast<std::uint32_t>(SetKind::kBaseObjects));
  }
  // Counted from the world after the commit, so objects flagged on an earlier run are included.
  baseCount = 0;
  m_world.ForEachObject(
      [&baseCount](const ObjectRecord& object) { baseCount += (object.flags & kFlagBase) != 0 ? 1 : 0; });
  return Status::kOk;
}

Status Engine::PutCredential(const std::string& user, const Credential& credential) {
  ChangeSet changes;
  changes.putCredentials.emplace_back(user, credential);
  return Commit(changes);
}

Status Engine::RemoveCredential(const std::string& user) {
  ChangeSet changes;
  changes.deleteCredentials.push_back(user);
  return Commit(changes);
}

// The root id is given without a lookup, while the failed jobs object has to exist first, which
// InitializeDatabase sees to.
Status Engine::GetWellKnownId(std::uint32_t number, ObjectId& object) const {
  if (number == kWellKnownRoot) {
    object = kRootObject;
    return Status::kOk;
  }
  if (number == kWellKnownFailedJobs) {
    if (m_world.Find(kFailedJobsObject) == nullptr) {
      return Status::kNotInitialized;
    }
    object = kFailedJobsObject;
    return Status::kOk;
  }
  return Status::kNotFound;
}

const Engine::Session* Engine::FindSession(SessionId session) const {
  const auto it = m_sessions.find(session);
  return it == m_sessions.end() ? nullptr : &it->second;
}

Engine::Session* Engine::FindSession(SessionId session) {
  const auto it = m_sessions.find(session);
  return it == m_sessions.end() ? nullptr : &it->second;
}

// An unknown or logged-out session gives 0, which leaves it access to objects without an owner.
ObjectId Engine::UserOf(SessionId session) const {
  const Session* state = FindSession(session);
  return state == nullptr ? 0 : state->user;
}

// An owner of 0 opens the object to any session. Existence is tested before ownership, and callers
// rely on that: after kOk they use the result of Find without a null test.
Status Engine::CheckAccess(SessionId session, ObjectId object) const {
  const ObjectRecord* record = m_world.Find(object);
  if (record == nullptr) {
    return Status::kNotFound;
  }
  if (record->owner != 0 && record->owner != UserOf(session)) {
    return Status::kAccessDenied;
  }
  return Status::kOk;
}

// Adds to CheckAccess that the items of a detached device cannot be reached until it is attached
// again.
Status Engine::CheckItemAccess(SessionId session, ObjectId object) const {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  const ObjectRecord* record = m_world.Find(object);
  if (record->kind == ObjectKind::kDevice && (record->flags & kFlagPresent) == 0) {
    return Status::kDeviceAbsent;
  }
  return Status::kOk;
}

// Measuring comes first, so when the effect cannot be worked out, neither storage nor memory has
// been touched.
Status Engine::Commit(const ChangeSet& changes) {
  ChangeEffect effect;
  if (!m_world.Measure(changes, effect)) {
    return Status::kStorageError;
  }
  return Commit(changes, effect);
}

Status Engine::Commit(const ChangeSet& changes, const ChangeEffect& effect) {
  if (!m_persistence.Commit(changes)) {
    // Storage may have dropped the group's earlier changes with this one.
    m_world.ForgetCachedItems();
    return Status::kStorageError;
  }
  m_world.Apply(changes, effect);
  ++m_commits;
  return Status::kOk;
}

void Engine::Reload(Snapshot snapshot) {
  m_world = World(m_persistence, std::move(snapshot), m_limits.maxCachedItemBytes, m_limits.maxCachedItemBytesPerUser);
}

// Returns 0 when the object limit is reached or the next id would run into the range from
// kWellKnownBase up. The counters are the caller's copy, so an id is really taken once they are
// committed.
ObjectId Engine::AllocateId(Counters& counters) const {
  if (m_world.ObjectCount() >= m_limits.maxObjects || counters.nextObjectId >= kWellKnownBase) {
    return 0;
  }
  return counters.nextObjectId++;
}

ObjectRecord Engine::NewUser(const std::string& name, Counters& counters) const {
  ObjectRecord user;
  user.id = AllocateId(counters);
  user.kind = ObjectKind::kUser;
  user.container = kServerObject;
  // A user owns itself, so CheckAccess admits that user's own sessions and refuses others. This
  // needs the id, hence the allocation first.
  user.owner = user.id;
  user.name = name;
  return user;
}

// The id is 0 when AllocateId has none to give; the caller has to check it before storing the
// record, as Login does.
ObjectRecord Engine::NewFolder(ObjectId user, std::uint32_t type, const std::string& name, Counters& counters) const {
  ObjectRecord folder;
  folder.id = AllocateId(counters);
  folder.kind = ObjectKind::kFolder;
  folder.container = user;
  folder.owner = user;
  folder.subtype = type;
  folder.name = name;
  return folder;
}

}  // namespace jobd
