// kestravon-ctl's command line: the command table's shape, the parsed
// invocation with typed option values, help texts, and the two kinds of
// failure a command ends with. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ctl {

// Bad input (command line, values): one sentence, exit status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The job server could not be reached or refused, or the profile could not
// be written: one sentence, exit status 2.
class ServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitService = 2;

struct OptionInfo {
  std::string_view name;   // "--pages"
  std::string_view value;  // "N", "TEXT"; empty for a flag
  std::string_view help;
  bool repeatable = false;
};

class Invocation;
using Handler = int (*)(const Invocation&);

// One command of the table; what it accepts besides its own options:
// --help always, --json when it reports something, and the server choice
// (--server, --dds, --socket) when it speaks to a job server.
struct CommandInfo {
  std::vector<std::string_view> words;      // {"device", "attach"}
  std::vector<std::string_view> arguments;  // positional, e.g. {"ITEM", "VALUE"}
  std::string_view summary;                 // one sentence
  std::vector<OptionInfo> options;
  Handler handler = nullptr;
  bool speaksToServer = true;
  bool reports = true;
};

// A command line matched against the table, with its option values.
class Invocation {
 public:
  Invocation(const CommandInfo& command, std::vector<std::string> arguments,
             std::map<std::string, std::vector<std::string>, std::less<>> values);

  const CommandInfo& Command() const { return *m_command; }
  const std::vector<std::string>& Arguments() const { return m_arguments; }
  bool Has(std::string_view option) const;
  bool Json() const { return Has("--json"); }
  // The option's (last) value.
  std::optional<std::string> Text(std::string_view option) const;
  const std::vector<std::string>& Texts(std::string_view option) const;
  // The option's value as a number within [low, high] (decimal or 0x hex);
  // UsageError naming the option otherwise.
  std::optional<std::int64_t> Number(std::string_view option, std::int64_t low, std::int64_t high) const;

 private:
  const CommandInfo* m_command;
  std::vector<std::string> m_arguments;
  std::map<std::string, std::vector<std::string>, std::less<>> m_values;
};

// `text` as a number within [low, high]; UsageError "<what> <text> is not a
// number from low to high" otherwise.
std::int64_t ParseNumber(std::string_view text, std::int64_t low, std::int64_t high, std::string_view what);

// What the command line asks for: a command to run, or help to print.
struct Parsed {
  std::optional<Invocation> invocation;
  std::string help;  // not empty: print it and exit 0
};

// Matches `args` (without the program name) against `table`. UsageError on
// an unknown command or option, a missing or extra argument, a missing value
// or a repeated single option.
Parsed ParseCommandLine(std::span<const CommandInfo> table, std::span<const std::string> args);

}  // namespace ctl
