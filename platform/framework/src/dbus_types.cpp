// The D-Bus structures of the tray's StatusNotifierItem and menu objects.
#include "dbus_types.h"

#include <QDBusMetaType>
#include <QDBusVariant>

namespace kfw::desktop {

void RegisterDbusTypes() {
  // The initializer of a function-local static runs once, so repeated calls register nothing
  // again.
  static const bool registered = [] {
    qDBusRegisterMetaType<SniPixmap>();
    // Each list type is registered after its element type, whose signature forms part of its own.
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    qDBusRegisterMetaType<MenuLayoutItem>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<MenuItemPropertiesList>();
    qDBusRegisterMetaType<MenuItemRemovedKeys>();
    qDBusRegisterMetaType<MenuItemRemovedKeysList>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<MenuEventList>();
    return true;
  }();
  (void)registered;
}

// The order and types of the fields written here define the D-Bus signature, so a change must be
// made in the matching operator>> too.
QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.width << pixmap.height << pixmap.argb;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.argb;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& tip) {
  argument.beginStructure();
  // The pictures go out as an array, each element written by the SniPixmap operator above.
  argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& tip) {
  argument.beginStructure();
  argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
  argument.endStructure();
  return argument;
}

// The children travel as variants, each holding a whole item.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item) {
  argument.beginStructure();
  argument << item.id << item.properties;
  // The element type is named up front, so an item without children still sends a correctly typed
  // empty array. A D-Bus signature cannot contain itself, which is why the elements are variants
  // rather than items.
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  // Marshalling the wrapped child comes back to this operator, so grandchildren are written the
  // same way, down to the leaves.
  for (const MenuLayoutItem& child : item.children) argument << QDBusVariant(QVariant::fromValue(child));
  argument.endArray();
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.beginArray();
  // Children are appended below, so any the target already held must go first.
  item.children.clear();
  while (!argument.atEnd()) {
    QDBusVariant wrapped;
    argument >> wrapped;
    // The variant holds a still marshalled structure; the cast runs this operator on it, recursing
    // once for each level of the menu.
    item.children.append(qdbus_cast<MenuLayoutItem>(wrapped.variant()));
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item) {
  argument.beginStructure();
  // The same two leading fields as a layout item, but no children: this form describes one item by
  // itself.
  argument << item.id << item.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item) {
  argument.beginStructure();
  argument >> item.id >> item.properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemRemovedKeys& item) {
  argument.beginStructure();
  // Only names are sent, since a removed property has no value left to carry.
  argument << item.id << item.names;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemRemovedKeys& item) {
  argument.beginStructure();
  argument >> item.id >> item.names;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event) {
  argument.beginStructure();
  // The data is a QDBusVariant and so travels as a variant, whatever type it holds; a bare value
  // would change the signature.
  argument << event.id << event.eventId << event.data << event.timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event) {
  argument.beginStructure();
  // Used when the desktop sends a group of events: Qt fills the list given to EventGroup one
  // element at a time through this operator.
  argument >> event.id >> event.eventId >> event.data >> event.timestamp;
  argument.endStructure();
  return argument;
}

}  // namespace kfw::desktop
