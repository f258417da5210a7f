// The "no taskbar entry" state of a tool window on X11. Qt marks a Qt::Tool
// window as a utility window but does not ask taskbars to skip it, so the
// framework sets _NET_WM_STATE_SKIP_TASKBAR (and _SKIP_PAGER) itself.
#include <QGuiApplication>
#include <QWidget>

#include "wnd_impl.h"

#if defined(KV_FRAMEWORK_XCB)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

std::vector<xcb_atom_t> StateAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state) {
  std::vector<xcb_atom_t> atoms;
  const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (!reply) return atoms;
  if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return atoms;
}

// Before the window is mapped the property is ours to write; Qt keeps atoms
// it did not set when it maps the window.
void WriteProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state,
                   const std::vector<xcb_atom_t>& flags, bool on) {
  std::vector<xcb_atom_t> atoms = StateAtoms(connection, window, state);
  for (xcb_atom_t flag : flags) {
    std::erase(atoms, flag);
    if (on) atoms.push_back(flag);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

// On screen the window manager owns the property: ask it.
void AskWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state,
                      const std::vector<xcb_atom_t>& flags, bool on) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = state;
  event.data.data32[0] = on ? 1 : 0;
  event.data.data32[1] = flags[0];
  event.data.data32[2] = flags[1];
  event.data.data32[3] = 1;
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

namespace kfw {

void SetSkipTaskbar(QWidget* widget, bool skip, bool mapped) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const auto window = static_cast<xcb_window_t>(widget->winId());
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  const std::vector<xcb_atom_t> flags{Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                      Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  if (mapped) {
    AskWindowManager(connection, window, state, flags, skip);
  } else {
    WriteProperty(connection, window, state, flags, skip);
  }
  xcb_flush(connection);
}

}  // namespace kfw

#else

namespace kfw {

void SetSkipTaskbar(QWidget* /*widget*/, bool /*skip*/, bool /*mapped*/) {}

}  // namespace kfw

#endif
