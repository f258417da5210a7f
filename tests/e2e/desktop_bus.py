#!/usr/bin/python3
# A desktop's side of the session bus for the tests, and a way to talk to the
# status server through it.
#
#   desktop_bus.py serve LOG [--no-watcher] [--no-host]
#       A StatusNotifierWatcher with a host, and a notification server; every
#       item registered, every Notify and CloseNotification, and every signal
#       an item sends is written to LOG, one JSON object a line. With
#       --no-host the watcher starts without a host, as a panel's watcher
#       does before its host registers.
#   desktop_bus.py register-host          a host registers with the watcher
#   desktop_bus.py props SERVICE          the item's properties as JSON
#   desktop_bus.py call SERVICE METHOD    Activate, SecondaryActivate, ContextMenu
#   desktop_bus.py menu SERVICE           the exported menu: one item a line
#   desktop_bus.py menu-click SERVICE LABEL
#   desktop_bus.py invoke-action ID KEY   the notification server says action KEY
#                                         of notice ID was taken
import hashlib
import json
import sys
import time

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
NOTIFICATIONS = "org.freedesktop.Notifications"
CONTROL = "org.kestravon.TestDesktop"


def die(message):
    print("desktop_bus: " + message, file=sys.stderr)
    sys.exit(1)


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)

    def write(self, kind, **fields):
        fields["kind"] = kind
        fields["t"] = round(time.monotonic(), 3)
        self.file.write(json.dumps(fields, sort_keys=True) + "\n")


class Watcher(dbus.service.Object):
    def __init__(self, bus, log, with_host):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.log = log
        self.items = []
        self.host = with_host

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):
            service = sender + service
        if service not in self.items:
            self.items.append(service)
            self.log.write("item", service=str(service), owner=str(sender))
            self.bus.watch_name_owner(str(service).split("/")[0], lambda owner, s=service: self.gone(s, owner))
            self.StatusNotifierItemRegistered(service)

    def gone(self, service, owner):
        if owner == "" and service in self.items:
            self.items.remove(service)
            self.log.write("item-gone", service=str(service))
            self.StatusNotifierItemUnregistered(service)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.log.write("host", service=str(service))
        if not self.host:
            self.host = True
            self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER)
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.host),
            "ProtocolVersion": dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.next_id = 1
        self.standing = set()

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        notice_id = replaces_id if replaces_id in self.standing else self.next_id
        if notice_id == self.next_id:
            self.next_id += 1
        self.standing.add(notice_id)
        self.log.write("notify", id=int(notice_id), replaces=int(replaces_id), app=str(app_name),
                       summary=str(summary), body=str(body), actions=[str(a) for a in actions])
        return notice_id

    @dbus.service.method(NOTIFICATIONS, in_signature="u")
    def CloseNotification(self, notice_id):
        self.log.write("close", id=int(notice_id))
        if notice_id in self.standing:
            self.standing.discard(notice_id)
            self.NotificationClosed(notice_id, 3)

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("test-notifications", "kestravon", "1", "1.2")

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, notice_id, key):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, notice_id, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="us")
    def InvokeAction(self, notice_id, key):
        self.ActionInvoked(notice_id, key)


def serve(log_path, with_watcher, with_host):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = Log(log_path)
    keep = [Notifications(bus, log)]
    names = [dbus.service.BusName(NOTIFICATIONS, bus)]
    if with_watcher:
        keep.append(Watcher(bus, log, with_host))
        names.append(dbus.service.BusName(WATCHER, bus))

        def on_signal(*args, member=None, sender=None):
            log.write("signal", member=str(member), sender=str(sender))

        bus.add_signal_receiver(on_signal, dbus_interface=ITEM, member_keyword="member", sender_keyword="sender")
    log.write("ready")
    GLib.MainLoop().run()


def item(service):
    return dbus.SessionBus().get_object(service, "/StatusNotifierItem")


def pixmap_summary(pixmaps):
    return [{"size": [int(w), int(h)], "md5": hashlib.md5(bytes(data)).hexdigest()} for w, h, data in pixmaps]


def props(service):
    values = item(service).GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
    tip = values["ToolTip"]
    shown = {
        "Id": str(values["Id"]),
        "Title": str(values["Title"]),
        "Category": str(values["Category"]),
        "Status": str(values["Status"]),
        "Menu": str(values["Menu"]),
        "IconPixmap": pixmap_summary(values["IconPixmap"]),
        "ToolTip": {"title": str(tip[2]), "text": str(tip[3])},
    }
    print(json.dumps(shown, sort_keys=True))


def menu_object(service):
    path = item(service).Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    return dbus.SessionBus().get_object(service, path)


def menu_items(menu):
    menu.AboutToShow(0, dbus_interface="com.canonical.dbusmenu")
    _, layout = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
    for child in layout[2]:
        child_id, properties, _ = child
        yield int(child_id), {str(k): v for k, v in properties.items()}


def menu(service):
    for child_id, properties in menu_items(menu_object(service)):
        if properties.get("type") == "separator":
            print("-")
            continue
        marks = "" if properties.get("enabled", True) else " (disabled)"
        if int(properties.get("toggle-state", 0)) == 1:
            marks += " (checked)"
        print(str(properties.get("label", "")) + marks)


def menu_click(service, label):
    target = menu_object(service)
    for child_id, properties in menu_items(target):
        if str(properties.get("label", "")) == label:
            target.Event(child_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                         dbus_interface="com.canonical.dbusmenu")
            return
    die("no menu item " + label)


def main(argv):
    if len(argv) < 2:
        die("usage: see the top of this file")
    command, args = argv[1], argv[2:]
    try:
        if command == "serve":
            serve(args[0], "--no-watcher" not in args, "--no-host" not in args)
        elif command == "props":
            props(args[0])
        elif command == "call":
            item(args[0]).get_dbus_method(args[1], ITEM)(dbus.Int32(10), dbus.Int32(10))
        elif command == "menu":
            menu(args[0])
        elif command == "menu-click":
            menu_click(args[0], args[1])
        elif command == "register-host":
            dbus.SessionBus().get_object(WATCHER, "/StatusNotifierWatcher").RegisterStatusNotifierHost(
                "org.kestravon.TestHost", dbus_interface=WATCHER)
        elif command == "invoke-action":
            bus = dbus.SessionBus()
            bus.get_object(NOTIFICATIONS, "/org/freedesktop/Notifications").InvokeAction(
                dbus.UInt32(int(args[0])), args[1], dbus_interface=CONTROL)
        else:
            die("unknown command " + command)
    except dbus.DBusException as error:
        die(command + ": " + str(error))


if __name__ == "__main__":
    main(sys.argv)
