// Inside the desktop services: whether the session bus has a
// StatusNotifierItem host now, followed as it changes: the watcher's name
// taken, given up or taken anew (the panel restarted), and the watcher's
// StatusNotifierHostRegistered and StatusNotifierHostUnregistered signals (a
// host that registers after its watcher started). Main thread.
#pragma once

#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

namespace kfw::desktop {

class SniHostWatch : public QObject {
  Q_OBJECT

 public:
  // Asks the bus at once and follows it from then on; nothing is known until
  // the first answer (HostChanged).
  SniHostWatch();

  // Whether the bus has answered: no watcher, or the watcher said.
  bool Answered() const { return m_answered; }
  bool HostRegistered() const { return m_hostRegistered; }

 signals:
  // A watcher took the name: it knows none of the items yet.
  void WatcherStarted();
  // The first answer came, or HostRegistered() changed.
  void HostChanged();

 private slots:
  void OnWatcherOwner(const QString& name, const QString& oldOwner, const QString& newOwner);
  void OnHostSignal();

 private:
  void Ask();
  void Set(bool hostRegistered);

  bool m_answered = false;
  bool m_hostRegistered = false;
  // Only the answer to the latest question counts: an earlier one may
  // describe a watcher that has gone since.
  quint64 m_question = 0;
  QDBusServiceWatcher m_watcherName;
};

}  // namespace kfw::desktop
