// Inside the desktop services: the receiver of the notification server's
// signals (a notice's action taken, a notice closed). Main thread.
#pragma once

#include <QObject>
#include <QString>

namespace kfw::desktop {

class NoticeSignals : public QObject {
  Q_OBJECT

 public slots:
  void OnActionInvoked(uint id, const QString& actionKey);
  void OnNotificationClosed(uint id, uint reason);
};

}  // namespace kfw::desktop
