// The display a program's windows go to in a Wayland session: XWayland,
// since a frame window places itself on the screen (its stored position, the
// corner of the work area), which Wayland does not let a client do.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QGuiApplication>

#include "framework/gdi.h"
#include "platform.h"

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

namespace kfw {

void PreferXWayland(const char* programPath) {
  // A platform the user chose is kept; outside Wayland there is nothing to choose.
  if (IsSet("QT_QPA_PLATFORM") || !IsSet("WAYLAND_DISPLAY")) return;
  const char* program = BaseName(programPath ? programPath : "");
  if (!IsSet("DISPLAY")) {
    std::fprintf(stderr, "%s: Wayland session without XWayland (DISPLAY is not set): the window cannot place itself\n",
                 program);
    return;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  std::fprintf(stderr,
               "%s: Wayland session: running through XWayland (QT_QPA_PLATFORM=xcb), since the window places itself, "
               "which Wayland does not allow\n",
               program);
  // sway centres the X windows it floats and answers a window's own move by
  // centring it again; GNOME's mutter and KWin honour an X window's position.
  if (IsSet("SWAYSOCK")) {
    std::fprintf(stderr, "%s: sway places X windows itself: the window stays where sway puts it\n", program);
  }
}

}  // namespace kfw

BOOL DesktopPlacesWindows() {
  if (!IsSet("WAYLAND_DISPLAY")) return FALSE;
  if (IsSet("SWAYSOCK")) return TRUE;
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? TRUE : FALSE;
}
