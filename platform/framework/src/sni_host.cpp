#include "sni_host.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kfw::desktop {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A panel that is starting (at login, with everything else) may hold its
// watcher's name for seconds before it answers; a watcher that is not there
// is answered for by the bus at once.
constexpr int kAskTimeoutMs = 5000;

}  // namespace

SniHostWatch::SniHostWatch()
    : m_watcherName(kWatcherService, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange) {
  connect(&m_watcherName, &QDBusServiceWatcher::serviceOwnerChanged, this, &SniHostWatch::OnWatcherOwner);
  // Subscribed by the well-known name, the signals are heard from whichever
  // process owns it, also after a restart.
  QDBusConnection bus = QDBusConnection::sessionBus();
  for (const char* member : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QString::fromLatin1(member), this,
                SLOT(OnHostSignal()));
  }
  // Asked only once the name is followed: a watcher that comes in between is
  // then seen either way.
  Ask();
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
    // A watcher that holds its name but is too busy to answer is asked
    // again: what it would say is not known yet.
    const QDBusError::ErrorType error = reply.isError() ? reply.error().type() : QDBusError::NoError;
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
      Ask();
      return;
    }
    // Any other failure: no watcher that could show an item.
    Set(reply.isValid() && reply.value().variant().toBool());
  });
}

void SniHostWatch::Set(bool hostRegistered) {
  if (m_answered && hostRegistered == m_hostRegistered) return;
  m_answered = true;
  m_hostRegistered = hostRegistered;
  emit HostChanged();
}

}  // namespace kfw::desktop
