// libFuzzer target for the profile reader: the input is the profile file's
// bytes. Every read must stay within its buffer and end it with a NUL, and
// writing a value (taken from the input too, so long and odd values come
// up) into any parsed file must change that one entry and no other.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "corsyn/profile_document.h"
#include "services/corsyn.h"

namespace {

struct Name {
  const char* section;
  const char* key;
};

// The entries the programs read, with a few spellings in other letter case.
constexpr Name kNames[] = {
    {"Monitor Position", "Monitor RectLeft"},
    {"Monitor Position", "Monitor RectTop"},
    {"Fonts", "Monitor FontName"},
    {"setup", "OrlanWindow"},
    {"Common", "Root Directory"},
    {"Common", "Orlan"},
    {"Kestravon Network Services", "Server Installed"},
    {"VrnUtil", "DefaultDDSServer"},
    {"InstallReg", "AnswerMode"},
    {"COMMON", "orlan"},
    {"a", "b"},
};

constexpr int kLengths[] = {1, 2, 22, 40, 48, 128, 256};

char g_folder[] = "/tmp/kestravon-profile-fuzz-XXXXXX";

void RemoveProfileFolder() {
  unlink((std::string(g_folder) + "/kestravon.ini").c_str());
  unlink((std::string(g_folder) + "/kestravon.ini.lock").c_str());
  rmdir(g_folder);
}

// A profile file of the fuzzer's own, named through KESTRAVON_PROFILE and
// removed when the fuzzer ends normally.
const std::string& ProfileFile() {
  static const std::string path = [] {
    if (mkdtemp(g_folder) == nullptr) {
      std::abort();
    }
    std::atexit(RemoveProfileFolder);
    std::string file = std::string(g_folder) + "/kestravon.ini";
    setenv("KESTRAVON_PROFILE", file.c_str(), 1);
    return file;
  }();
  return path;
}

void WriteProfileFile(const uint8_t* data, size_t size) {
  const int fd = open(ProfileFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
    std::abort();
  }
}

// Every read through the public calls stays inside its buffer. Each name
// gets one of the programs' buffer lengths, so that a run stays quick.
void CheckBoundedReads() {
  constexpr char kGuard = '\x7e';
  constexpr size_t kLengthCount = sizeof kLengths / sizeof kLengths[0];
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    const Name& name = kNames[i];
    const int length = kLengths[i % kLengthCount];
    std::vector<char> buffer(static_cast<size_t>(length) + 8, kGuard);
    ReadProfileStr(name.section, name.key, buffer.data(), length, "Arial");
    const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', static_cast<size_t>(length)));
    if (end == nullptr || std::any_of(buffer.begin() + length, buffer.end(), [&](char c) { return c != kGuard; })) {
      std::abort();
    }
    ReadProfileInt(name.section, name.key, 0);
  }
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Entries with their names in lower case (names compare without letter
// case, and a section keeps the spelling it was first stored with), sorted.
std::vector<corsyn::ProfileEntry> Normalised(std::vector<corsyn::ProfileEntry> entries) {
  const auto lower = [](std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  };
  for (auto& entry : entries) {
    lower(entry.section);
    lower(entry.key);
  }
  std::sort(entries.begin(), entries.end(), [](const corsyn::ProfileEntry& a, const corsyn::ProfileEntry& b) {
    return std::tie(a.section, a.key, a.value) < std::tie(b.section, b.key, b.value);
  });
  return entries;
}

// Writing one value into the parsed file and parsing the result again gives
// the old entries with only that one changed.
void CheckWriteKeepsOtherEntries(std::string_view text) {
  corsyn::ProfileDocument document;
  document.Parse(text);
  std::vector<corsyn::ProfileEntry> expected = document.Entries();
  // The value: the input's last line, however long.
  const auto lineStart = text.find_last_of("\r\n");
  const std::string value(text.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1));
  if (!document.Set("Fonts", "Monitor FontName", value.c_str())) {
    return;
  }
  const std::string written = Trimmed(value.c_str());
  const auto found = std::find_if(expected.begin(), expected.end(), [](const corsyn::ProfileEntry& e) {
    return strcasecmp(e.section.c_str(), "Fonts") == 0 && strcasecmp(e.key.c_str(), "Monitor FontName") == 0;
  });
  if (found != expected.end()) {
    found->value = written;
  } else {
    expected.push_back({"Fonts", "Monitor FontName", written});
  }
  corsyn::ProfileDocument reread;
  reread.Parse(document.Text());
  std::vector<corsyn::ProfileEntry> actual = reread.Entries();
  if (Normalised(actual) != Normalised(expected)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteProfileFile(data, size);
  CheckBoundedReads();
  CheckWriteKeepsOtherEntries(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
