// The job history kept within its bound: the job server's own housekeeping
// deletes finished jobs beyond each device's count and age, as a print
// server forgets its old jobs. Nothing else is ever deleted here.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine.h"

namespace jobd {

// A job's state is read from storage only until it is seen finished: a
// finished job stays finished for the housekeeping.
bool Engine::JobFinished(ObjectId job, std::chrono::steady_clock::time_point now,
                         std::map<ObjectId, std::chrono::steady_clock::time_point>& seen) {
  if (const auto known = m_finishedJobs.find(job); known != m_finishedJobs.end()) {
    seen.insert(*known);
    return true;
  }
  std::optional<StoredItem> state;
  if (!m_world.FindItem(ItemKey{job, kItemJobState, 0}, state) || !state ||
      state->value.type != ItemType::kInt32 || state->value.bytes.size() != sizeof(std::int32_t)) {
    return false;
  }
  std::int32_t value = 0;
  std::memcpy(&value, state->value.bytes.data(), sizeof value);
  if (!IsFinishedJobState(static_cast<std::uint32_t>(value))) {
    return false;
  }
  seen.emplace(job, now);
  return true;
}

Status Engine::TrimJobHistory(std::chrono::steady_clock::time_point now, std::size_t& deleted) {
  deleted = 0;
  const auto oldest = now - std::chrono::seconds(m_limits.jobHistorySeconds);
  std::map<ObjectId, std::chrono::steady_clock::time_point> seen;
  ChangeSet changes;
  for (const ObjectId device : m_world.Children(kServerObject)) {
    const ObjectRecord* record = m_world.Find(device);
    if (record == nullptr || record->kind != ObjectKind::kDevice) {
      continue;
    }
    // Children are in id order, and ids only grow: the newest come last.
    std::vector<ObjectId> finished;
    for (const ObjectId child : m_world.Children(device)) {
      const ObjectRecord* job = m_world.Find(child);
      if (job != nullptr && job->kind == ObjectKind::kJob && JobFinished(child, now, seen)) {
        finished.push_back(child);
      }
    }
    const std::size_t beyond = finished.size() > m_limits.jobHistory ? finished.size() - m_limits.jobHistory : 0;
    for (std::size_t i = 0; i < finished.size() && changes.deleteObjects.size() < kTrimBatch; ++i) {
      if (i < beyond || seen.at(finished[i]) <= oldest) {
        changes.deleteObjects.push_back(finished[i]);
      }
    }
  }
  m_finishedJobs = std::move(seen);
  if (changes.deleteObjects.empty()) {
    return Status::kOk;
  }
  std::vector<ObjectRecord> gone;
  for (const ObjectId job : changes.deleteObjects) {
    gone.push_back(*m_world.Find(job));
  }
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  for (const ObjectRecord& job : gone) {
    m_finishedJobs.erase(job.id);
    m_events.Notify(job.id, kReasonObjectDeleted);
    NotifyMembership(job, kReasonMemberRemoved);
  }
  deleted = gone.size();
  return Status::kOk;
}

}  // namespace jobd
