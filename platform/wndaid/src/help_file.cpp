// The path of the installed HTML help: named by the environment, or found
// beside the program in <prefix>/share/kestravon/help.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "services/wndaid.h"

namespace {

constexpr const char* kHelpFileVariable = "KESTRAVON_HELP_FILE";
constexpr const char* kInstalledHelp = "../share/kestravon/help/kestravon-server.html";

std::filesystem::path HelpPath() {
  const char* named = std::getenv(kHelpFileVariable);
  if (named != nullptr && *named != '\0') return named;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without the program's own path the relative path is all there is.
  if (error) return kInstalledHelp;
  return (program.parent_path() / kInstalledHelp).lexically_normal();
}

}  // namespace

KSTATUS UIGetHelpFile(char* buffer) {
  if (buffer == nullptr) return UI_STATUS_BAD_ARGUMENT;
  const std::string path = HelpPath().string();
  if (path.size() >= static_cast<std::size_t>(UI_HELP_PATH_SIZE)) {
    buffer[0] = '\0';
    return UI_STATUS_TOO_LONG;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? UI_STATUS_OK : UI_STATUS_NOT_FOUND;
}
