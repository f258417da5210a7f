#!/usr/bin/python3
"""What a screen reader finds of kestravon-server on the accessibility bus
(AT-SPI), for the end-to-end tests. Run with Debian's /usr/bin/python3
(pyatspi). Commands, each printing one line per item:

  name                 the status window's role and name: role|name
  description          the status window's description, with its line
                       breaks written as "\\n"
  buttons              each child of the status window: role|name|actions
  press NAME           runs the Press action of the child named NAME
  texts TITLE          the name of every label and button inside the
                       window titled TITLE (a dialog, a message box)
  meters TITLE         each progress bar shown inside the window titled
                       TITLE: name|description|value
  announced SECONDS    the status window's description at each change it
                       announces (object:property-change:accessible-
                       description) within SECONDS; first "listening"
  watch SECONDS EVERY  the status window's description, read every EVERY
                       seconds for SECONDS, one line each ("(none)" while
                       the window is not on the bus)

A window or child that is not there ends the probe with status 1 and a
sentence on standard error; a probe that gets no answer within a minute
(beyond its SECONDS) ends with status 3.
"""
import os
import sys
import threading
import time

import pyatspi
from gi.repository import GLib

PROGRAM = "kestravon-server"
STATUS_WINDOW = "Orvel Kestravon Server"


def fail(sentence):
    print(sentence, file=sys.stderr)
    sys.exit(1)


def end_unanswered(seconds):
    # A program stuck in a call of the accessibility bus would hold the probe
    # (and its test) for good; the watchdog thread ends it even then.
    print(f"no answer on the accessibility bus within {seconds:.0f} s", file=sys.stderr, flush=True)
    os._exit(3)


def start_watchdog(seconds):
    watchdog = threading.Timer(seconds, end_unanswered, args=(seconds,))
    watchdog.daemon = True
    watchdog.start()


def one_line(text):
    return text.replace("\n", "\\n")


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == PROGRAM:
            return app
    fail(f"{PROGRAM} is not on the accessibility bus")


def window(title):
    for child in program():
        if child is not None and child.name == title:
            return child
    fail(f"no window named {title!r} on the accessibility bus")


def actions(accessible):
    if "Action" not in pyatspi.utils.listInterfaces(accessible):
        return []
    action = accessible.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def print_buttons():
    for child in window(STATUS_WINDOW):
        print(f"{child.getRoleName()}|{child.name}|{','.join(actions(child))}")


def press(name):
    for child in window(STATUS_WINDOW):
        if child.name == name and "Press" in actions(child):
            action = child.queryAction()
            action.doAction(actions(child).index("Press"))
            return
    fail(f"no child named {name!r} with a Press action")


def print_texts(title):
    shown = (pyatspi.ROLE_LABEL, pyatspi.ROLE_PUSH_BUTTON)
    for item in descendants(window(title)):
        if item.getRole() in shown and item.name:
            print(one_line(item.name))


def print_meters(title):
    for item in descendants(window(title)):
        showing = item.getState().contains(pyatspi.STATE_SHOWING)
        if item.getRole() == pyatspi.ROLE_PROGRESS_BAR and item.name and showing:
            value = int(item.queryValue().currentValue)
            print(f"{item.name}|{one_line(item.description)}|{value}")


def print_announced(seconds):
    status = window(STATUS_WINDOW)

    def heard(event):
        # Qt's bridge sends the object rather than the text with the
        # change; a reader asks the object, as here.
        if event.source == status:
            print(one_line(event.source.description), flush=True)

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-description")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    print("listening", flush=True)
    pyatspi.Registry.start()


def print_watched(seconds, every):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        text = "(none)"
        try:
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == PROGRAM:
                    for child in app:
                        if child is not None and child.name == STATUS_WINDOW:
                            text = one_line(child.description)
        except GLib.Error:
            # A window made anew while it was read: read again next time.
            pass
        print(text, flush=True)
        time.sleep(every)


def main(argv):
    if len(argv) < 2:
        fail(__doc__)
    command, args = argv[1], argv[2:]
    listens = command in ("announced", "watch") and args
    start_watchdog(60 + (float(args[0]) if listens else 0))
    if command == "name":
        status = window(STATUS_WINDOW)
        print(f"{status.getRoleName()}|{status.name}")
    elif command == "description":
        print(one_line(window(STATUS_WINDOW).description))
    elif command == "buttons":
        print_buttons()
    elif command == "press" and args:
        press(args[0])
    elif command == "texts" and args:
        print_texts(args[0])
    elif command == "meters" and args:
        print_meters(args[0])
    elif command == "announced" and args:
        print_announced(float(args[0]))
    elif command == "watch" and len(args) == 2:
        print_watched(float(args[0]), float(args[1]))
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
