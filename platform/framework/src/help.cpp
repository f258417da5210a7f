// The help viewer: the desktop's opener on an HTML help file at a topic.
#include <sys/stat.h>

#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "desktop_services.h"
#include "framework/messages.h"
#include "framework/shell.h"
#include "framework/testing.h"

namespace kfw::desktop {
namespace {

// A help request becomes a file address that is handed to the desktop's opener as a detached
// process. A recorder set through fwtest takes the request first, with the path as the caller
// wrote it, and its answer is returned without looking at the disk.
constexpr const char* kOpener = "xdg-open";

std::function<BOOL(const fwtest::HelpRequest&)>& Recorder() {
  static auto* recorder = new std::function<BOOL(const fwtest::HelpRequest&)>;
  return *recorder;
}

// file://<absolute path>, with "#topic-<number>" for a context topic.
std::string HelpAddress(const std::string& file, UINT command, DWORD data) {
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
  if (command == HELP_CONTEXT) url.setFragment(QStringLiteral("topic-%1").arg(data));
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

void ResetHelpForTests() { Recorder() = nullptr; }

}  // namespace kfw::desktop

BOOL ShowHelp(HWND owner, const char* helpFile, UINT command, DWORD data) {
  std::string file = helpFile != nullptr ? helpFile : "";
  if (auto& recorder = kfw::desktop::Recorder()) return recorder({owner, file, command, data});
  // Backslashes are turned before the file is looked up, so help\guide.htm is found as
  // help/guide.htm.
  std::replace(file.begin(), file.end(), '\\', '/');
  struct stat st {};
  if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  // The address needs a path that does not depend on the current directory. realpath allocates its
  // result, which is freed once the address has been built from it.
  char* absolute = realpath(file.c_str(), nullptr);
  if (absolute == nullptr) return FALSE;
  std::string address = kfw::desktop::HelpAddress(absolute, command, data);
  free(absolute);
  return kfw::desktop::SpawnDetached({kfw::desktop::kOpener, address}) == 0 ? TRUE : FALSE;
}

namespace fwtest {

void SetHelpRecorder(std::function<BOOL(const HelpRequest&)> recorder) {
  kfw::desktop::Recorder() = std::move(recorder);
}

}  // namespace fwtest
