// Inside the desktop services: a menu exported as com.canonical.dbusmenu, for
// desktops that show a tray item's menu themselves. The items are read afresh
// when the desktop is about to show the menu; a choice goes to the owner as
// the command a shown menu would have sent. Main thread.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QObject>
#include <functional>
#include <vector>

#include "dbus_types.h"
#include "menu_entries.h"

namespace kfw::desktop {

class DbusMenu : public QObject {
  Q_OBJECT

 public:
  using Reader = std::function<std::vector<MenuEntry>()>;
  using Chooser = std::function<void(UINT command)>;

  DbusMenu(Reader read, Chooser choose);

  static constexpr const char* kPath = "/MenuBar";

  // Reads the items again; true (and LayoutUpdated) when they changed.
  bool Refresh();
  uint Revision() const { return m_revision; }
  MenuLayoutItem Layout(int parentId, int depth) const;
  QVariantMap PropertiesOf(int id) const;
  bool Knows(int id) const { return id == 0 || (id > 0 && static_cast<std::size_t>(id) <= m_flat.size()); }
  void Choose(int id) const;

 signals:
  void LayoutUpdated(uint revision, int parent);

 private:
  Reader m_read;
  Chooser m_choose;
  std::vector<MenuEntry> m_entries;
  std::vector<const MenuEntry*> m_flat;  // item id - 1 -> entry, in depth-first order
  uint m_revision = 1;
  bool m_readOnce = false;
};

class DbusMenuAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

 public:
  explicit DbusMenuAdaptor(DbusMenu* menu);

  uint Version() const { return 3; }
  QString TextDirection() const { return QStringLiteral("ltr"); }
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                 kfw::desktop::MenuLayoutItem& layout);
  kfw::desktop::MenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const kfw::desktop::MenuEventList& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 signals:
  void ItemsPropertiesUpdated(const kfw::desktop::MenuItemPropertiesList& updatedProps,
                              const kfw::desktop::MenuItemRemovedKeysList& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  DbusMenu* m_menu;
};

}  // namespace kfw::desktop
