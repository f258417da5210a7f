// The "no taskbar entry" state of a tool window on X11. Qt marks a Qt::Tool
// window as a utility window but does not ask taskbars to skip it, so the
// framework keeps _NET_WM_STATE_SKIP_TASKBAR (and _SKIP_PAGER) itself: in the
// property while the window is off screen or no window manager runs, by a
// request to the window manager while it manages the window. Qt may give a
// window a new X window when it shows it (after a change of its stacking
// band), so the marking is checked again every time a frame window is mapped.
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "wnd_impl.h"

#if defined(KV_FRAMEWORK_XCB)
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr xcb_window_t kNoWindow = 0;

xcb_connection_t* Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The 32-bit values of property `name` of `window` when it has type `type`.
std::vector<std::uint32_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type) {
  std::vector<std::uint32_t> values;
  const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, name, type, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (!reply) return values;
  if (reply->type == type && reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

xcb_window_t Root(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  return screen ? screen->root : kNoWindow;
}

// An EWMH window manager announces itself on the root window.
bool WindowManagerRuns(xcb_connection_t* connection) {
  return !Property(connection, Root(connection), Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW)
              .empty();
}

bool IsMapped(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  if (!reply) return false;
  const bool mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
  std::free(reply);
  return mapped;
}

// The X window Qt shows the widget in now (QWidget::winId may name one Qt has
// since replaced); none before the widget has one.
xcb_window_t XWindowOf(const QWidget* widget) {
  const QWindow* handle = widget ? widget->windowHandle() : nullptr;
  return handle && handle->handle() ? static_cast<xcb_window_t>(handle->winId()) : kNoWindow;
}

// Qt keeps atoms it did not set when it maps the window.
void WriteProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state,
                   const std::vector<xcb_atom_t>& flags, bool on) {
  std::vector<xcb_atom_t> atoms = Property(connection, window, state, XCB_ATOM_ATOM);
  for (xcb_atom_t flag : flags) {
    std::erase(atoms, flag);
    if (on) atoms.push_back(flag);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

// A managed window's state belongs to the window manager: a client message to
// the root window asks it for the change.
void AskWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state,
                      const std::vector<xcb_atom_t>& flags, bool on) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = state;
  event.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
  event.data.data32[1] = flags[0];
  event.data.data32[2] = flags[1];
  event.data.data32[3] = 1;  // asked by an application
  xcb_send_event(connection, 0, Root(connection),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// Makes the marking of `window` match `skip`, when it does not already.
void MatchMarking(xcb_connection_t* connection, xcb_window_t window, bool skip) {
  const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
  const std::vector<xcb_atom_t> flags{Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                      Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
  const std::vector<std::uint32_t> atoms = Property(connection, window, state, XCB_ATOM_ATOM);
  const bool marked = std::all_of(flags.begin(), flags.end(), [&](xcb_atom_t flag) {
    return std::find(atoms.begin(), atoms.end(), flag) != atoms.end();
  });
  const bool unmarked = std::none_of(flags.begin(), flags.end(), [&](xcb_atom_t flag) {
    return std::find(atoms.begin(), atoms.end(), flag) != atoms.end();
  });
  if (skip ? marked : unmarked) return;
  if (IsMapped(connection, window) && WindowManagerRuns(connection)) {
    AskWindowManager(connection, window, state, flags, skip);
  } else {
    WriteProperty(connection, window, state, flags, skip);
  }
  xcb_flush(connection);
}

// Watches the X events for the mapping of this program's frame windows.
class MapWatch : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY) return false;
    const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
    if (map->event != map->window) return false;
    for (HWND hwnd : kfw::LiveHandles()) {
      CWnd* window = kfw::LocalWindow(hwnd);
      if (!window || window->impl()->kind != kfw::WindowKind::Frame) continue;
      if (XWindowOf(window->impl()->widget) != map->window) continue;
      if (xcb_connection_t* connection = Connection()) {
        MatchMarking(connection, map->window, (window->GetExStyle() & WS_EX_TOOLWINDOW) != 0);
      }
      break;
    }
    return false;
  }
};

// Installed once per application object.
void WatchMaps() {
  static MapWatch watch;
  static QPointer<QCoreApplication> watched;
  if (watched == QCoreApplication::instance()) return;
  watched = QCoreApplication::instance();
  watched->installNativeEventFilter(&watch);
}

}  // namespace

namespace kfw {

void SetSkipTaskbar(QWidget* widget, bool skip) {
  xcb_connection_t* connection = Connection();
  if (!connection || !widget) return;
  WatchMaps();
  widget->winId();
  const xcb_window_t window = XWindowOf(widget);
  if (window != kNoWindow) MatchMarking(connection, window, skip);
}

}  // namespace kfw

#else

namespace kfw {

void SetSkipTaskbar(QWidget* /*widget*/, bool /*skip*/) {}

}  // namespace kfw

#endif
