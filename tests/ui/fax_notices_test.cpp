// The fax notices against a real job server: the new-fax notice follows the
// InBox's unexamined faxes, and the failed-fax notice moves between none,
// spooling and failed as failed jobs come, are examined and go, with a tray
// call only when what it shows changes.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "connection/server_events.h"
#include "framework/testing.h"
#include "status/status_record.h"
#include "tests/ui/monitor_fixture.h"
#include "tests/vrn/vrn_fixture.h"

namespace {

// Each test walks a table of steps over one status window. A step changes objects on the job
// server through m_tool, or gives the window a folder id the server does not know, then makes the
// window check once and compares the tray calls, the icon record and the window's flags with the
// row. Objects and icon state carry over from row to row, so the order of the rows is part of the
// test. Both loops put the real folder id back right after the check.
constexpr VRNID kNoSuchObject = 0x7FFFFFF0;

// The window's check runs against the fixture's daemon, logged in as the
// status server is; a tool connection of the same user plays the
// peripheral.
class FaxNoticeTest : public vrn_test::VrnFixture {
 protected:
  // The window is made first because its start-up is meant to fail at the login, before this
  // fixture logs in. The ids the checks need are therefore filled in by hand afterwards.
  void SetUp() override {
    m_monitor.Start();
    VrnFixture::SetUp();
    LoginAsStatusServer();
    ASSERT_NE(VuInitializeDB(), 0u);  // this call reports success with a nonzero value
    CMonitorWnd* w = m_monitor.get();
    ASSERT_TRUE(KSTATUS_OK(VrnGetWellKnownId(WKID_FAILED_JOBS, &w->m_nFailedJobsId)));
    // Success is a nonzero low word here, so the return value is not compared as a whole.
    ASSERT_NE(LOWORD(VuGetUserFolderByType(m_user, FOLDER_TYPE_INBOX, &w->m_nInboxFolderId)), 0);
    m_tool = Client();
  }
  // The connection and the window go before the base fixture, so neither is still in use when that
  // is torn down.
  void TearDown() override {
    m_tool.reset();
    m_monitor.Stop();
    VrnFixture::TearDown();
  }

  // Owner and id must both match, since a tray icon id is unique only within its window.
  std::optional<fwtest::TrayIconRecord> Icon(UINT id) const {
    for (const fwtest::TrayIconRecord& icon : fwtest::TrayIcons()) {
      if (icon.owner == m_monitor.hwnd() && icon.id == id) return icon;
    }
    return std::nullopt;
  }
  // An object starts unexamined; the examined mark is a second call. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  VRNID Add(jobd::ObjectKind kind, VRNID container, bool examined) {
    VRNID object = 0;
    EXPECT_EQ(m_tool->CreateObject(kind, container, 0, "fax", &object), 0u);
    if (examined) {
      EXPECT_EQ(m_tool->SetExamined(object, true), 0u);
    }
    m_objects.push_back(object);
    return object;
  }
  // Objects already examined are marked again, and that must return 0 too.
  void ExamineAll() {
    for (const VRNID object : m_objects) EXPECT_EQ(m_tool->SetExamined(object, true), 0u);
  }
  // The list is emptied so that a later row does not touch ids that are gone.
  void DeleteAll() {
    for (const VRNID object : m_objects) EXPECT_EQ(m_tool->DeleteObject(object), 0u);
    m_objects.clear();
  }

  uitest::TestMonitor m_monitor;
  std::unique_ptr<jobd::client::Connection> m_tool;
  // Objects added since the last DeleteAll, whether examined or not.
  std::vector<VRNID> m_objects;
};

// The add, examine and delete changes act on the server; kUnreachable alters only the window's
// folder id, and for one check.
enum class Change { kNone, kAddUnexamined, kAddExamined, kExamineAll, kDeleteAll, kUnreachable };

// The tip and bAlert are compared only in rows that expect an icon. trayCalls counts the calls of
// that one check, not a running total.
struct NoticeStep {
  const char* what;
  Change change;
  std::optional<UINT> icon;  // nullopt: no icon
  const char* tip;
  BOOL bAlert;
  int trayCalls;
};

// One examined job gives the spooling icon, a second unexamined one turns it to failed, and
// examining both turns it back, each with one tray call. A failed read keeps the notice as it was,
// with no call.
const NoticeStep kFailedSteps[] = {
    {"no failed job", Change::kNone, std::nullopt, "", FALSE, 0},
    {"an examined failed job", Change::kAddExamined, IDI_FAX_SPOOLING, "Fax Spooling.", FALSE, 1},
    {"the same again", Change::kNone, IDI_FAX_SPOOLING, "Fax Spooling.", FALSE, 0},
    {"an unexamined one more", Change::kAddUnexamined, IDI_FAX_FAILED, "Failed Fax in Fax Spooling.", TRUE, 1},
    {"the same again", Change::kNone, IDI_FAX_FAILED, "Failed Fax in Fax Spooling.", TRUE, 0},
    {"the set cannot be made", Change::kUnreachable, IDI_FAX_FAILED, "Failed Fax in Fax Spooling.", TRUE, 0},
    {"all examined", Change::kExamineAll, IDI_FAX_SPOOLING, "Fax Spooling.", FALSE, 1},
    {"an unexamined one more", Change::kAddUnexamined, IDI_FAX_FAILED, "Failed Fax in Fax Spooling.", TRUE, 1},
    {"all deleted", Change::kDeleteAll, std::nullopt, "", FALSE, 1},
    {"no failed job again", Change::kNone, std::nullopt, "", FALSE, 0},
    {"an unexamined one from none", Change::kAddUnexamined, IDI_FAX_FAILED, "Failed Fax in Fax Spooling.", TRUE, 1},
    {"all deleted", Change::kDeleteAll, std::nullopt, "", FALSE, 1},
};

TEST_F(FaxNoticeTest, FailedNoticeMovesBetweenItsThreeStates) {
  CMonitorWnd* w = m_monitor.get();
  const VRNID failedJobs = w->m_nFailedJobsId;
  for (const NoticeStep& step : kFailedSteps) {
    SCOPED_TRACE(step.what);
    switch (step.change) {
      case Change::kAddUnexamined:
      case Change::kAddExamined:
        Add(jobd::ObjectKind::kFailedJob, failedJobs, step.change == Change::kAddExamined);
        break;
      case Change::kExamineAll:
        ExamineAll();
        break;
      case Change::kDeleteAll:
        DeleteAll();
        break;
      case Change::kUnreachable:
        w->m_nFailedJobsId = kNoSuchObject;
        break;
      case Change::kNone:
        break;
    }
    // Taken after the change, so that only calls made by the check are counted.
    const int before = fwtest::TrayRequestCount();
    // SendMessage returns when the handler has finished, so the results can be read at once. The
    // answer is 1 even when the set cannot be made.
    EXPECT_EQ(w->SendMessage(WM_FAILED_JOBS_EVENT), 1);
    w->m_nFailedJobsId = failedJobs;

    EXPECT_EQ(fwtest::TrayRequestCount() - before, step.trayCalls);
    const auto icon = Icon(ID_TRAYICON_FAILED);
    EXPECT_EQ(static_cast<bool>(w->m_bFailedIconShown), step.icon.has_value());
    // This must be an ASSERT: past it both optionals are set or both empty, which the dereference
    // of step.icon below relies on.
    ASSERT_EQ(icon.has_value(), step.icon.has_value());
    if (!icon) continue;
    EXPECT_EQ(icon->iconResource, *step.icon);
    EXPECT_EQ(icon->tip, step.tip);
    EXPECT_EQ(icon->callbackMessage, WM_FAILED_ICON_NOTIFY);
    EXPECT_EQ(w->m_bFailedFaxAlert, step.bAlert);
  }
}

// newFax is the expected value of three things at once: the record's flag, the window's own flag
// and the presence of the icon.
struct InboxStep {
  const char* what;
  Change change;
  bool newFax;
  int trayCalls;
};

// Unlike the failed-fax notice, an unreadable folder counts as no new fax: the icon is removed
// with one call and comes back with one more when the folder can be read.
const InboxStep kInboxSteps[] = {
    {"an empty InBox", Change::kNone, false, 0},
    {"an examined fax", Change::kAddExamined, false, 0},
    {"a new fax", Change::kAddUnexamined, true, 1},
    {"a second event", Change::kNone, true, 0},
    {"the folder cannot be read", Change::kUnreachable, false, 1},
    {"readable again", Change::kNone, true, 1},
    {"the faxes examined", Change::kExamineAll, false, 1},
    {"a new fax again", Change::kAddUnexamined, true, 1},
    {"the faxes deleted", Change::kDeleteAll, false, 1},
};

TEST_F(FaxNoticeTest, NewFaxNoticeFollowsTheUnexaminedFaxes) {
  CMonitorWnd* w = m_monitor.get();
  const VRNID inbox = w->m_nInboxFolderId;
  for (const InboxStep& step : kInboxSteps) {
    SCOPED_TRACE(step.what);
    switch (step.change) {
      case Change::kAddUnexamined:
      case Change::kAddExamined:
        Add(jobd::ObjectKind::kFax, inbox, step.change == Change::kAddExamined);
        break;
      case Change::kExamineAll:
        ExamineAll();
        break;
      case Change::kDeleteAll:
        DeleteAll();
        break;
      case Change::kUnreachable:
        w->m_nInboxFolderId = kNoSuchObject;
        break;
      case Change::kNone:
        break;
    }
    const int before = fwtest::TrayRequestCount();
    w->CheckInbox();
    w->m_nInboxFolderId = inbox;

    EXPECT_EQ(fwtest::TrayRequestCount() - before, step.trayCalls);
    {
      // The flag belongs to the shared status record, so it is read under the record's lock, held
      // for this read alone.
      std::lock_guard lock(g_statusLock);
      EXPECT_EQ(static_cast<bool>(g_bNewFax), step.newFax);
    }
    EXPECT_EQ(static_cast<bool>(w->m_bInboxIconShown), step.newFax);
    const auto icon = Icon(ID_TRAYICON_INBOX);
    ASSERT_EQ(icon.has_value(), step.newFax);
    if (!icon) continue;
    EXPECT_EQ(icon->iconResource, IDI_NEW_FAX);
    EXPECT_EQ(icon->tip, "New Fax Received.");
    EXPECT_EQ(icon->callbackMessage, WM_INBOX_ICON_NOTIFY);
  }
}

}  // namespace
