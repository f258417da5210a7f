// Desktop notifications through org.freedesktop.Notifications. The server is
// asked without waiting, so a slow or missing one never holds up the window;
// a notice that stands is replaced (replaces_id) rather than shown twice.
#include "desktop_notices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop_services.h"
#include "framework/shell.h"
#include "framework/wnd.h"

namespace kfw::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDesktopEntry = "kestravon-server";
constexpr int kCallTimeoutMs = 5000;

// A notice asked for and not yet withdrawn. `serverId` is 0 until the
// server's answer comes; what happens meanwhile waits for it.
struct Notice {
  DesktopNoticeData data;
  uint serverId = 0;
  bool waiting = false;
  bool showAgain = false;
  bool withdrawn = false;
};

struct Notices {
  std::vector<Notice> standing;
  QPointer<NoticeSignals> receiver;
};

Notices& State() {
  static Notices* notices = new Notices;
  return *notices;
}

// Each text stops at the end of its field, whatever the caller left there.
QString Text(const char* field, std::size_t size) { return QString::fromUtf8(field, strnlen(field, size)).trimmed(); }

Notice* Find(HWND owner, UINT key) {
  auto& list = State().standing;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Notice& n) { return n.data.hWnd == owner && n.data.uKey == key; });
  return it == list.end() ? nullptr : &*it;
}

void Forget(HWND owner, UINT key) {
  auto& list = State().standing;
  std::erase_if(list, [&](const Notice& n) { return n.data.hWnd == owner && n.data.uKey == key; });
}

void ListenToServer(QDBusConnection& bus) {
  if (!State().receiver.isNull()) return;
  auto* receiver = new NoticeSignals;
  receiver->setParent(QCoreApplication::instance());
  State().receiver = receiver;
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver,
              SLOT(OnActionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver,
              SLOT(OnNotificationClosed(uint, uint)));
}

void Close(uint serverId) {
  QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  close << serverId;
  QDBusConnection::sessionBus().asyncCall(close, kCallTimeoutMs);  // a server gone has closed it anyway
}

QDBusMessage NotifyMessage(const DesktopNoticeData& d, uint replacesId) {
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QStringList actions;
  const QString action = Text(d.szAction, sizeof d.szAction);
  if (!action.isEmpty()) actions << QStringLiteral("default") << action;
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
  notify << Text(d.szAppName, sizeof d.szAppName) << replacesId << QString() << Text(d.szSummary, sizeof d.szSummary)
         << Text(d.szBody, sizeof d.szBody) << actions << hints << -1;
  return notify;
}

void Send(HWND owner, UINT key);

// The server's answer: its id for the notice, or an error (no server), after
// which the notice is forgotten without a word.
void OnAnswer(HWND owner, UINT key, QDBusPendingCallWatcher* call) {
  call->deleteLater();
  const QDBusPendingReply<uint> reply = *call;
  Notice* notice = Find(owner, key);
  if (notice == nullptr) return;
  notice->waiting = false;
  if (reply.isError()) {
    Forget(owner, key);
    return;
  }
  notice->serverId = reply.value();
  if (notice->withdrawn) {
    Close(notice->serverId);
    Forget(owner, key);
  } else if (notice->showAgain) {
    notice->showAgain = false;
    Send(owner, key);
  }
}

void Send(HWND owner, UINT key) {
  Notice* notice = Find(owner, key);
  QDBusConnection bus = QDBusConnection::sessionBus();
  notice->waiting = true;
  auto* call = new QDBusPendingCallWatcher(bus.asyncCall(NotifyMessage(notice->data, notice->serverId), kCallTimeoutMs));
  QObject::connect(call, &QDBusPendingCallWatcher::finished,
                   [owner, key](QDBusPendingCallWatcher* finished) { OnAnswer(owner, key, finished); });
}

}  // namespace

void NoticeSignals::OnActionInvoked(uint id, const QString&) {
  for (const Notice& notice : State().standing) {
    if (notice.serverId != id || notice.data.uActionMessage == 0) continue;
    ::PostMessage(notice.data.hWnd, notice.data.uActionMessage, notice.data.wActionParam, notice.data.lActionParam);
    return;
  }
}

// Closed by the user or by its time running out: the next notice of that
// kind is a new one.
void NoticeSignals::OnNotificationClosed(uint id, uint) {
  std::erase_if(State().standing, [id](const Notice& n) { return n.serverId == id && !n.waiting; });
}

}  // namespace kfw::desktop

BOOL ShowDesktopNotice(const DesktopNoticeData* data) {
  using namespace kfw::desktop;
  if (data == nullptr) return FALSE;
  if (!OnDesktop()) return TRUE;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return TRUE;  // no session bus: no notification server to tell
  ListenToServer(bus);
  Notice* notice = Find(data->hWnd, data->uKey);
  if (notice == nullptr) {
    State().standing.push_back({*data, 0, false, false, false});
    notice = &State().standing.back();
  } else {
    notice->data = *data;
    notice->withdrawn = false;
  }
  if (notice->waiting) {
    notice->showAgain = true;  // replaces the first once its id is known
  } else {
    Send(data->hWnd, data->uKey);
  }
  return TRUE;
}

BOOL WithdrawDesktopNotice(HWND hWnd, UINT uKey) {
  using namespace kfw::desktop;
  Notice* notice = Find(hWnd, uKey);
  if (notice == nullptr) return FALSE;
  if (notice->waiting) {
    notice->withdrawn = true;
    notice->showAgain = false;
  } else {
    Close(notice->serverId);
    Forget(hWnd, uKey);
  }
  return TRUE;
}
