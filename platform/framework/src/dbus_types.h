// Inside the desktop services: the D-Bus structures of the StatusNotifierItem
// and com.canonical.dbusmenu interfaces, with their marshalling. Call
// RegisterDbusTypes once before an object using them is exported.
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kfw::desktop {

// One picture of an icon: width, height and ARGB32 pixels in network byte
// order, as the desktop reads them (a(iiay)).
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// (sa(iiay)ss): an icon name, its pictures, a title and a text.
struct SniToolTip {
  QString iconName;
  SniPixmaps pixmaps;
  QString title;
  QString text;
};

// (ia{sv}av): one menu item with its children, each child wrapped in a variant.
struct MenuLayoutItem {
  int id = 0;
  QVariantMap properties;
  QList<MenuLayoutItem> children;
};

// (ia{sv}): an item's properties.
struct MenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (ias): the names of properties an item no longer has.
struct MenuItemRemovedKeys {
  int id = 0;
  QStringList names;
};
using MenuItemRemovedKeysList = QList<MenuItemRemovedKeys>;

// (isvu): one event of a group.
struct MenuEvent {
  int id = 0;
  QString eventId;
  QDBusVariant data;
  uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

void RegisterDbusTypes();

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemRemovedKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemRemovedKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

}  // namespace kfw::desktop

Q_DECLARE_METATYPE(kfw::desktop::SniPixmap)
Q_DECLARE_METATYPE(kfw::desktop::SniPixmaps)
Q_DECLARE_METATYPE(kfw::desktop::SniToolTip)
Q_DECLARE_METATYPE(kfw::desktop::MenuLayoutItem)
Q_DECLARE_METATYPE(kfw::desktop::MenuItemProperties)
Q_DECLARE_METATYPE(kfw::desktop::MenuItemPropertiesList)
Q_DECLARE_METATYPE(kfw::desktop::MenuItemRemovedKeys)
Q_DECLARE_METATYPE(kfw::desktop::MenuItemRemovedKeysList)
Q_DECLARE_METATYPE(kfw::desktop::MenuEvent)
Q_DECLARE_METATYPE(kfw::desktop::MenuEventList)
