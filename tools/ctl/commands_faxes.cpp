// `inbox ...` and `failed ...`: received faxes in the connecting user's
// InBox and failed fax jobs on the failed-jobs object, as the peripheral
// leaves them.
#include "commands.h"
#include "report.h"
#include "session.h"

namespace ctl {
namespace {

// Where the 16-bit count of new faxes starts in the folder record, low byte first.
constexpr std::size_t kNewFaxesOffset = 120;

// The connecting user's InBox; --user may only name that user, because a
// user reaches no one else's folders.
jobd::ObjectId Inbox(const Invocation& invocation, Session& session) {
  // The id comes from the login, never from --user, which is only compared with the name the
  // server gives for that id.
  const jobd::ObjectId user = session.Login().userId;
  if (const std::optional<std::string> named = invocation.Text("--user")) {
    jobd::client::ObjectInfo info;
    Check(session.Server().GetObject(user, &info), "describe the user");
    if (*named != info.name) {
      throw UsageError("--user " + *named + " is not the connecting user " + info.name +
                       " (a user reaches only their own InBox)");
    }
  }
  return session.InboxId();
}

// Called after a command has made its changes, so the counts include them. The new-fax count comes
// from the folder record and the total from the folder's members, in two requests.
Value InboxReport(Session& session, jobd::ObjectId inbox) {
  jobd::client::FolderRecord record{};
  Check(session.Server().ReadFolder(inbox, &record), "read the InBox");
  Value report = Value::Record();
  report.Set("inbox", inbox).Set("faxes", static_cast<std::uint32_t>(session.Members(jobd::SetKind::kFolderContents, inbox).size()));
  // Joins the two bytes into one number: 0x2C followed by 0x01 gives 44 + 256 = 300.
  report.Set("newFaxes", record[kNewFaxesOffset] | (record[kNewFaxesOffset + 1] << 8));
  return report;
}

// The server counts the unexamined jobs itself; the total is the size of the member list, fetched
// separately.
Value FailedReport(Session& session, jobd::ObjectId failed) {
  std::uint32_t unexamined = 0;
  Check(session.Server().CountUnexamined(failed, &unexamined), "count the unexamined failed jobs");
  Value report = Value::Record();
  report.Set("failedJobs", static_cast<std::uint32_t>(session.Members(jobd::SetKind::kFailedJobs, failed).size()));
  report.Set("unexamined", unexamined);
  return report;
}

// The fallback stands in only when --name is absent. An empty --name is kept as an empty name,
// which `device attach` would refuse.
std::string NameOption(const Invocation& invocation, const char* fallback) {
  std::string name = invocation.Text("--name").value_or(fallback);
  if (name.size() > 63) {
    throw UsageError("--name needs at most 63 characters");
  }
  return name;
}

}  // namespace

int RunInboxAdd(const Invocation& invocation) {
  const std::string name = NameOption(invocation, "fax");
  Session session(invocation);
  // Resolved before the fax is made, so a --user naming someone else ends the command with nothing
  // added.
  const jobd::ObjectId inbox = Inbox(invocation, session);
  jobd::ObjectId fax = 0;
  Check(session.Server().CreateObject(jobd::ObjectKind::kFax, inbox, 0, name, &fax), "put a fax into the InBox");
  PrintReport(invocation, InboxReport(session, inbox).Set("fax", fax));
  return kExitOk;
}

int RunInboxClear(const Invocation& invocation) {
  Session session(invocation);
  const jobd::ObjectId inbox = Inbox(invocation, session);
  // The members are asked for once, before the first deletion. A fax that arrives during the loop
  // is not deleted, and the report below, which asks again, counts it.
  for (const jobd::ObjectId fax : session.Members(jobd::SetKind::kFolderContents, inbox)) {
    Check(session.Server().DeleteObject(fax), "delete a fax");
  }
  PrintReport(invocation, InboxReport(session, inbox));
  return kExitOk;
}

int RunFailedAdd(const Invocation& invocation) {
  const std::string name = NameOption(invocation, "failed fax");
  Session session(invocation);
  const jobd::ObjectId failed = session.FailedJobsId();
  jobd::ObjectId job = 0;
  Check(session.Server().CreateObject(jobd::ObjectKind::kFailedJob, failed, 0, name, &job), "add a failed job");
  // Needs a second request because marking takes the id that CreateObject has just filled in.
  if (invocation.Has("--examined")) {
    Check(session.Server().SetExamined(job, true), "mark the failed job examined");
  }
  PrintReport(invocation, FailedReport(session, failed).Set("failedJob", job));
  return kExitOk;
}

// Marks every member without asking whether it is examined already, so running it twice ends in
// the same state. A job added after the list was fetched is not marked and can show up in the
// report's unexamined count.
int RunFailedExamineAll(const Invocation& invocation) {
  Session session(invocation);
  const jobd::ObjectId failed = session.FailedJobsId();
  for (const jobd::ObjectId job : session.Members(jobd::SetKind::kFailedJobs, failed)) {
    Check(session.Server().SetExamined(job, true), "mark a failed job examined");
  }
  PrintReport(invocation, FailedReport(session, failed));
  return kExitOk;
}

// Deletes examined and unexamined jobs alike, one request per job, from a list fetched before the
// first deletion. With no failed jobs the loop does nothing and the report is still printed.
int RunFailedClear(const Invocation& invocation) {
  Session session(invocation);
  const jobd::ObjectId failed = session.FailedJobsId();
  for (const jobd::ObjectId job : session.Members(jobd::SetKind::kFailedJobs, failed)) {
    Check(session.Server().DeleteObject(job), "delete a failed job");
  }
  PrintReport(invocation, FailedReport(session, failed));
  return kExitOk;
}

}  // namespace ctl
