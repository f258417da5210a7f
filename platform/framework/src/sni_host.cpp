#include "sni_host.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "sni_item.h"

namespace kfw::desktop {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int kAskTimeoutMs = 1000;

}  // namespace

SniHostWatch::SniHostWatch()
    : m_hostRegistered(SniItem::HostAvailable()),
      m_watcherName(kWatcherService, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange) {
  connect(&m_watcherName, &QDBusServiceWatcher::serviceOwnerChanged, this, &SniHostWatch::OnWatcherOwner);
  // Subscribed by the well-known name, the signals are heard from whichever
  // process owns it, also after a restart.
  QDBusConnection bus = QDBusConnection::sessionBus();
  for (const char* member : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QString::fromLatin1(member), this,
                SLOT(OnHostSignal()));
  }
}

void SniHostWatch::OnWatcherOwner(const QString&, const QString&, const QString& newOwner) {
  if (newOwner.isEmpty()) {
    ++m_question;  // an answer still on its way came from the watcher that went
    Set(false);
    return;
  }
  emit WatcherStarted();
  Ask();
}

void SniHostWatch::OnHostSignal() { Ask(); }

void SniHostWatch::Ask() {
  QDBusMessage ask = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  const quint64 question = ++m_question;
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, kAskTimeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, question](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    if (question != m_question) return;
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // No answer: no watcher that could show an item.
    Set(reply.isValid() && reply.value().variant().toBool());
  });
}

void SniHostWatch::Set(bool hostRegistered) {
  if (hostRegistered == m_hostRegistered) return;
  m_hostRegistered = hostRegistered;
  emit HostChanged();
}

}  // namespace kfw::desktop
