// The per-user desktop registry on disk: its directory, the names of its
// entries (one socket per program, one title file per registered window) and
// the client side of the sockets. Plain POSIX; any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_wire.h"
#include "framework/types.h"

namespace kfw::desktop {

// Titles longer than this are stored and compared cut to this many bytes.
constexpr std::size_t kMaxStoredTitle = 4096;

// One file of the registry directory, by its name. A program is named
// "<pid>-<16 hex digits>"; its socket is "<program>.sock", the title of its
// window h is in "<program>-<h>.title", and names starting with a dot are
// files it is still writing.
struct RegistryEntry {
  enum class Kind { Socket, Title, Temporary };
  Kind kind;
  std::string program;
  pid_t pid;
  HWND window;  // Title only
};
std::optional<RegistryEntry> ParseRegistryEntry(std::string_view fileName);

// The registry directory of this user ($XDG_RUNTIME_DIR/kestravon-desktop,
// else /tmp/kestravon-desktop-<uid>), made 0700 when missing. Nullopt when it
// cannot be made or is not safe to use (not a real directory, another
// owner, writable by group or others).
std::optional<std::string> OpenRegistryDirectory();

// A fresh name for this program (pid and a random part).
std::string MakeProgramName();
std::string SocketPath(const std::string& dir, const std::string& program);
std::string TitlePath(const std::string& dir, const std::string& program, HWND window);

// Replaces the title file of `window` at once (written aside, then renamed).
bool WriteTitleFile(const std::string& dir, const std::string& program, HWND window, const std::string& title);
// The stored title (at most kMaxStoredTitle bytes); nullopt when unreadable.
std::optional<std::string> ReadTitleFile(const std::string& path);
// The entries of the directory, sorted by name; at most a few thousand.
std::vector<RegistryEntry> ListRegistry(const std::string& dir);
// Removes every file of `program`: titles first, the socket last.
void RemoveProgramEntries(const std::string& dir, const std::string& program);

// True when no process with this id exists any more.
bool ProcessIsDead(pid_t pid);
// True when the program's socket has a listener (its process is alive and
// serving); a refused or missing socket or a dead pid is false.
bool PeerIsListening(const std::string& dir, const std::string& program);
// Sends one record to the program; gives up after a short bounded time
// (about 200 ms) when the peer's queue stays full. False when not sent.
bool SendToPeer(const std::string& dir, const std::string& program, const WireRecord& record);

// Binds and listens on the program's socket (made under a temporary name
// and renamed, so it never shows up before it accepts). Returns the
// non-blocking, close-on-exec descriptor, or -1.
int ListenAsProgram(const std::string& dir, const std::string& program);

// Letter case ignored for ASCII letters only; other bytes compare exactly.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace kfw::desktop
