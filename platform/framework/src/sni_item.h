// Inside the desktop services: one tray icon as a StatusNotifierItem on the
// session bus, registered with the desktop's StatusNotifierWatcher, with its
// menu exported as com.canonical.dbusmenu. Main thread.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <functional>
#include <memory>

#include "dbus_types.h"
#include "framework/types.h"

namespace kfw::desktop {

class DbusMenu;

// What the desktop shows of an item besides its picture and tip.
struct SniIdentity {
  QString id;
  QString title;
  QString category;
  bool needsAttention = false;
};

class SniItem : public QObject {
  Q_OBJECT

 public:
  // Called with the mouse message (513 left, 515 double, 516 right) a
  // desktop request stands for.
  using ClickHandler = std::function<void(UINT mouseMessage)>;

  // Exports the item on a connection of its own and registers it with the
  // watcher; null when the bus refuses.
  static std::unique_ptr<SniItem> Create(const SniIdentity& identity, ClickHandler onClick);
  ~SniItem() override;

  // The desktop is told only of a real change: an equal picture or tip
  // sends nothing.
  void SetPicture(UINT pictureId, const QIcon& picture);
  void SetTip(const QString& tip);
  // Exports `menu` for the item (replacing any before); null: no menu.
  void SetMenu(std::unique_ptr<DbusMenu> menu);

  const SniIdentity& Identity() const { return m_identity; }
  const SniPixmaps& Pixmaps() const { return m_pixmaps; }
  const QString& Tip() const { return m_tip; }
  QDBusObjectPath MenuPath() const;
  void Click(UINT mouseMessage) const;
  // Tells the watcher of the item again (a watcher that started anew).
  void RegisterWithWatcher() const;

 signals:
  void NewIcon();
  void NewAttentionIcon();
  void NewToolTip();

 private:
  SniItem(const SniIdentity& identity, ClickHandler onClick, const QString& service, const QString& connectionName);

  SniIdentity m_identity;
  ClickHandler m_onClick;
  QString m_service;
  QString m_connectionName;
  QDBusConnection m_connection;
  UINT m_pictureId = 0;
  SniPixmaps m_pixmaps;
  QString m_tip;
  std::unique_ptr<DbusMenu> m_menu;
};

// The org.kde.StatusNotifierItem interface of an SniItem.
class SniAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(int WindowId READ WindowId)
  Q_PROPERTY(QString IconName READ NoName)
  Q_PROPERTY(kfw::desktop::SniPixmaps IconPixmap READ IconPixmap)
  Q_PROPERTY(QString OverlayIconName READ NoName)
  Q_PROPERTY(kfw::desktop::SniPixmaps OverlayIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionIconName READ NoName)
  Q_PROPERTY(kfw::desktop::SniPixmaps AttentionIconPixmap READ IconPixmap)
  Q_PROPERTY(QString AttentionMovieName READ NoName)
  Q_PROPERTY(kfw::desktop::SniToolTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)

 public:
  explicit SniAdaptor(SniItem* item);

  QString Category() const { return m_item->Identity().category; }
  QString Id() const { return m_item->Identity().id; }
  QString Title() const { return m_item->Identity().title; }
  QString Status() const;
  int WindowId() const { return 0; }
  QString NoName() const { return {}; }
  SniPixmaps NoPixmaps() const { return {}; }
  SniPixmaps IconPixmap() const { return m_item->Pixmaps(); }
  SniToolTip ToolTip() const;
  bool ItemIsMenu() const { return false; }
  QDBusObjectPath Menu() const { return m_item->MenuPath(); }

 public slots:
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);
  void Scroll(int delta, const QString& orientation);

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  SniItem* m_item;
};

}  // namespace kfw::desktop
