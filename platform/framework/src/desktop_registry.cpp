// The per-user desktop registry: makes this program's titled top-level
// windows findable by other framework programs of the same user, finds
// theirs, and sends them requests.
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop.h"
#include "desktop_listener.h"
#include "desktop_registry_files.h"
#include "desktop_services.h"

namespace kfw::desktop {
namespace {

// Distinct windows of other programs one process hands out handles for.
constexpr std::size_t kMaxForeignWindows = 4096;

// What a foreign handle stands for: the owning program's name and the window's handle inside that
// program. Such a handle means nothing in this process until LookUpForeign turns it back into this
// pair.
struct ForeignWindow {
  std::string program;
  HWND window;
};

struct Registry {
  // Guards the fields that PostToForeign reads from any thread.
  std::mutex mutex;
  // Kept apart from the optional so that a failed attempt is remembered too: the folder is tried
  // once and the warning appears once, not at each lookup.
  bool directoryKnown = false;
  std::optional<std::string> directory;
  std::vector<ForeignWindow> foreign;  // handle = kForeignHandleBit | (index + 1)
  std::map<std::pair<std::string, HWND>, HWND> foreignByWindow;

  // Main thread only.
  std::map<HWND, std::string> titles;  // our registered windows
  std::string program;                 // our name while published, else empty
  bool postRoutineAdded = false;
};

// Allocated once and never deleted, so the state stays usable for other threads and for the post
// routine while static objects are being destroyed.
Registry& State() {
  static Registry* registry = new Registry;
  return *registry;
}

// Opens the folder on the first call and answers from the stored result afterwards. It takes the
// registry mutex, which is not recursive, so it must not be called with that mutex held.
std::optional<std::string> Directory() {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  if (!r.directoryKnown) {
    r.directory = OpenRegistryDirectory();
    r.directoryKnown = true;
    if (!r.directory) qWarning("kestravon: no private desktop registry folder; other programs will not find this one");
  }
  return r.directory;
}

// Undoes HandleForForeign and returns a copy, so the caller can use the entry after the mutex is
// released.
std::optional<ForeignWindow> LookUpForeign(HWND foreign) {
  if (!IsForeignHandle(foreign)) return std::nullopt;
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  // The handle with low part 1 gives index 0. A low part of 0 wraps round to a huge index, which
  // the bounds check below rejects.
  std::size_t index = (foreign & ~kForeignHandleBit) - 1;
  if (index >= r.foreign.size()) return std::nullopt;
  return r.foreign[index];
}

// The same program and window get the same handle each time. Entries are only appended, because
// removing one would shift the indexes that handles already given out refer to.
HWND HandleForForeign(const std::string& program, HWND window) {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  auto key = std::make_pair(program, window);
  if (auto it = r.foreignByWindow.find(key); it != r.foreignByWindow.end()) return it->second;
  // A full table refuses new windows only; those already in it were found above and keep their
  // handles.
  if (r.foreign.size() >= kMaxForeignWindows) return 0;
  r.foreign.push_back({program, window});
  // The size is read after the push, so it is already index + 1: the first entry gets low part 1.
  HWND handle = kForeignHandleBit | static_cast<HWND>(r.foreign.size());
  r.foreignByWindow.emplace(std::move(key), handle);
  return handle;
}

// Takes this program out of the registry but keeps the titles, so a later EnsurePublished can
// write them again under a new name.
void Unpublish() {
  Registry& r = State();
  if (r.program.empty()) return;
  StopListener();
  if (auto dir = Directory()) RemoveProgramEntries(*dir, r.program);
  r.program.clear();
}

void OnApplicationEnd() {
  // Cleared so that publishing under a later application object adds the post routine again.
  State().postRoutineAdded = false;
  Unpublish();
}

bool OnApplicationThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Opens our socket and writes the titles known so far; false while there is
// no application object (nothing could be delivered) or no usable directory.
bool EnsurePublished() {
  Registry& r = State();
  if (!r.program.empty()) return true;
  auto dir = Directory();
  if (!dir || !OnApplicationThread()) return false;
  std::string program = MakeProgramName();
  int fd = ListenAsProgram(*dir, program);
  // The name is still unset here, so the next call tries again with a fresh one.
  if (fd < 0) return false;
  r.program = program;
  // The check looks at the titles each time it is asked, so windows registered or removed after
  // this point count as well.
  StartListener(fd, [](HWND window) { return State().titles.count(window) != 0; });
  if (!r.postRoutineAdded) {
    qAddPostRoutine(&OnApplicationEnd);
    r.postRoutineAdded = true;
  }
  // Covers windows that were registered before publishing was possible.
  for (const auto& [window, title] : r.titles) WriteTitleFile(*dir, program, window, title);
  return true;
}

bool SendToForeign(HWND foreign, const WireRecord& record) {
  auto target = LookUpForeign(foreign);
  auto dir = Directory();
  // UnregisterWindow deletes the title file, so a missing file means the window is no longer
  // offered and nothing is sent.
  if (!target || !dir || access(TitlePath(*dir, target->program, target->window).c_str(), F_OK) != 0) return false;
  WireRecord addressed = record;
  // Callers build the record with window 0; the receiver needs its own handle, not our foreign
  // one.
  addressed.window = target->window;
  return SendToPeer(*dir, target->program, addressed);
}

// The windows of other programs whose titles match, after removing the
// entries of programs that are gone. A program whose socket is not in place
// yet (or any more) but whose process lives is left alone.
HWND FindForeignByTitle(const std::string& dir, const std::string& title) {
  std::vector<RegistryEntry> entries = ListRegistry(dir);
  std::map<std::string, bool> listening;  // by program, for those with a socket
  for (const RegistryEntry& e : entries) {
    if (e.kind == RegistryEntry::Kind::Socket && e.program != State().program) listening[e.program] = false;
  }
  // Each program is probed once here, however many titles it has, since every probe opens a
  // connection.
  for (auto& [program, alive] : listening) alive = PeerIsListening(dir, program);
  std::map<std::string, bool> removed;
  for (const RegistryEntry& e : entries) {
    if (e.program == State().program || removed.count(e.program) != 0) continue;
    auto it = listening.find(e.program);
    // Either a socket that nobody serves or a dead process is enough. The second test also clears
    // leftovers of programs that have no socket entry, such as temporary files.
    if ((it != listening.end() && !it->second) || ProcessIsDead(e.pid)) {
      RemoveProgramEntries(dir, e.program);
      removed[e.program] = true;
    }
  }
  for (const RegistryEntry& e : entries) {
    if (e.kind != RegistryEntry::Kind::Title || removed.count(e.program) != 0) continue;
    auto it = listening.find(e.program);
    if (it == listening.end() || !it->second) continue;
    auto stored = ReadTitleFile(TitlePath(dir, e.program, e.window));
    // The stored title was cut when written, so the wanted one is cut the same way; otherwise a
    // title of 5000 bytes could not match its own 4096-byte file.
    if (stored && EqualIgnoringAsciiCase(*stored, title.substr(0, kMaxStoredTitle))) {
      // A zero handle means the table is full; the search goes on, since a later match may already
      // have a handle.
      if (HWND handle = HandleForForeign(e.program, e.window)) return handle;
    }
  }
  return 0;
}

}  // namespace

void RegisterWindow(HWND local, const std::string& title) {
  if (local == 0 || IsForeignHandle(local)) return;
  if (title.empty()) {
    UnregisterWindow(local);
    return;
  }
  Registry& r = State();
  // Stored before publishing is tried, so the title is not lost when there is no application
  // object yet: the next successful EnsurePublished writes it.
  r.titles[local] = title;
  if (EnsurePublished()) WriteTitleFile(*Directory(), r.program, local, title);
}

void UnregisterWindow(HWND local) {
  Registry& r = State();
  // While unpublished there is no title file of ours to delete.
  if (r.titles.erase(local) == 0 || r.program.empty()) return;
  if (auto dir = Directory()) unlink(TitlePath(*dir, r.program, local).c_str());
}

// Our own windows win over foreign ones and are compared by their full titles, without the cut
// used for stored ones.
HWND FindWindowByTitle(const std::string& title) {
  for (const auto& [window, own] : State().titles) {
    if (EqualIgnoringAsciiCase(own, title)) return window;
  }
  auto dir = Directory();
  return dir ? FindForeignByTitle(*dir, title) : 0;
}

bool PostToForeign(HWND foreign, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!PassesBetweenPrograms(msg)) return false;
  return SendToForeign(foreign, MakeWireRecord(WireKind::Post, 0, msg, wParam, lParam));
}

bool ShowForeign(HWND foreign, int showCmd) {
  // The same range that DecodeWireRecord accepts, so a value the receiver would reject is not
  // sent.
  if (showCmd < 0 || showCmd > kMaxShowCmd) return false;
  return SendToForeign(foreign, MakeWireRecord(WireKind::Show, 0, 0, 0, 0, showCmd));
}

bool ForegroundForeign(HWND foreign) { return SendToForeign(foreign, MakeWireRecord(WireKind::Foreground, 0)); }

// Needs both signs: the title file can outlast a program that ended abruptly, and a listening
// program may have unregistered this window.
bool IsForeignAlive(HWND foreign) {
  auto target = LookUpForeign(foreign);
  auto dir = Directory();
  return target && dir && access(TitlePath(*dir, target->program, target->window).c_str(), F_OK) == 0 &&
         PeerIsListening(*dir, target->program);
}

void ResetRegistryForTests() {
  // Must come before the lock below, because Unpublish calls Directory, which takes the same
  // mutex.
  Unpublish();
  Registry& r = State();
  r.titles.clear();
  std::lock_guard lock(r.mutex);
  r.directoryKnown = false;
  r.directory.reset();
  r.foreign.clear();
  r.foreignByWindow.clear();
}

void ResetForTests() {
  ResetRegistryForTests();
  ResetTrayForTests();
  ResetIconsForTests();
  ResetProgramStartForTests();
  ResetHelpForTests();
  ResetEndSessionForTests();
}

}  // namespace kfw::desktop
