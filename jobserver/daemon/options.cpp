// Command-line options.
#include "daemon/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "daemon/paths.h"
#include "services/corsyn.h"

namespace jobd {
namespace {

// Turns the command line into an Options, then fills the gaps from the profile and from computed
// default paths. ParseOptions handles plain flags itself and hands an option with a value to
// ApplyValue, which finds the name in one table whose entries check and store the value.
// ApplyDefaults has to run second: it looks at what is still empty, and at the two "given" flags,
// to tell what the command line left open, and the default paths need the final DDS name. Both
// stop at the first bad value with a sentence in the error, and what was stored before it stays in
// the Options.
constexpr const char* kProfileSection = "Kestravon Job Server";
constexpr const char* kItemQuotaKey = "Max Item Bytes";
// This is the largest 32-bit value, so the upper bound in ParseNumber refuses nothing here; a
// larger text such as 4294967296 already fails in from_chars as out of range.
constexpr std::uint32_t kMaxItemQuota = 0xFFFFFFFFu;
// Shared by --max-item-bytes and the profile key, so both report a bad quota in the same words.
// The range is written out by hand and has to follow kMaxItemQuota.
constexpr const char* kItemQuotaProblem = "is not an item value quota (1 to 4294967295 bytes)";
constexpr std::uint32_t kMaxSessions = 65536;
constexpr std::uint32_t kMaxBusyPollMicroseconds = 1000;
constexpr const char* kJobHistoryKey = "Job History";
constexpr std::uint32_t kMaxJobHistory = 50000;
constexpr const char* kJobHistoryProblem = "is not a number of finished jobs to keep per device (1 to 50000)";

// Takes a whole decimal number from low to high, both included. On failure value is left
// untouched, so a default already in it survives a bad text.
bool ParseNumber(std::string_view text, std::uint32_t low, std::uint32_t high, std::uint32_t& value) {
  std::uint32_t parsed = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Comparing end with the end of the text refuses trailing characters: "12x" parses as 12 but
  // stops at the x. Empty text, a sign or a leading blank fails in from_chars itself, which skips
  // nothing and takes no minus for an unsigned type.
  if (problem != std::errc{} || end != text.data() + text.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

struct ValueOption {
  const char* name;
  // Checks the text and stores it in the Options. False means refused, and ApplyValue then builds
  // the message with problem.
  std::function<bool(Options&, std::string_view)> apply;
  const char* problem;  // completes "... <value> <problem>"
};

// Makes the apply function for a 32-bit engine limit from a pointer to its member, so that one
// body serves several options. The low bound is fixed at 1, so zero is refused for these.
std::function<bool(Options&, std::string_view)> Limit(std::uint32_t EngineLimits::*field, std::uint32_t high) {
  return [field, high](Options& options, std::string_view text) {
    return ParseNumber(text, 1, high, options.config.limits.*field);
  };
}

// The connection limits are durations, so the number goes into a local first and is converted only
// once it has passed; a bad text leaves the old duration in place.
std::function<bool(Options&, std::string_view)> Seconds(Clock::duration ConnectionLimits::*field) {
  return [field](Options& options, std::string_view text) {
    std::uint32_t seconds = 0;
    if (!ParseNumber(text, 1, 3600, seconds)) {
      return false;
    }
    options.config.connectionLimits.*field = std::chrono::seconds(seconds);
    return true;
  };
}

// The table is built on the first call and kept for the process, so the reference stays valid.
// ParseOptions searches it too, to tell a known option that lacks its value from an unknown one,
// so a new option with a value needs its entry here to be recognised at all.
const std::vector<ValueOption>& ValueOptions() {
  static const std::vector<ValueOption> kOptions{
      {"--socket",
       [](Options& o, std::string_view v) {
         o.config.socketPath = v;
         // An empty path has to be refused, because ApplyDefaults reads an empty path as not given
         // and would quietly use another one. The same holds for --db.
         return !v.empty();
       },
       "is not a socket path"},
      {"--db",
       [](Options& o, std::string_view v) {
         o.config.databasePath = v;
         return !v.empty();
       },
       "is not a database path"},
      {"--dds-name",
       [](Options& o, std::string_view v) {
         o.config.ddsName = v;
         return !v.empty() && v.size() <= 64;
       },
       "is not a DDS name (1 to 64 characters)"},
      {"--tcp",
       [](Options& o, std::string_view v) {
         std::uint32_t port = 0;
         // The range is checked at 32 bits, before the cast: 65616 is refused, where a bare cast
         // would wrap it to port 80.
         if (!ParseNumber(v, 0, 65535, port)) {
           return false;
         }
         o.config.tcpPort = static_cast<std::uint16_t>(port);
         return true;
       },
       "is not a port number (0 to 65535)"},
      {"--listen",
       [](Options& o, std::string_view v) {
         const std::optional<TcpAddress> address = ParseTcpAddress(v);
         if (address) {
           // Appending makes a repeated --listen add a listener, while repeating one of the other
           // options overwrites its earlier value.
           o.config.listen.push_back(*address);
         }
         return address.has_value();
       },
       "is not ADDRESS:PORT (an IPv4 address, an IPv6 address in brackets, or * for every interface)"},
      {"--max-sessions", Limit(&EngineLimits::maxSessions, kMaxSessions), "is not a session limit (1 to 65536)"},
      {"--max-user-sessions", Limit(&EngineLimits::maxSessionsPerUser, kMaxSessions),
       "is not a session limit (1 to 65536)"},
      {"--max-pending-logins",
       [](Options& o, std::string_view v) { return ParseNumber(v, 1, 4096, o.config.maxPendingLogins); },
       "is not a pending login limit (1 to 4096)"},
      {"--login-timeout", Seconds(&ConnectionLimits::login), "is not a number of seconds (1 to 3600)"},
      {"--frame-timeout", Seconds(&ConnectionLimits::frame), "is not a number of seconds (1 to 3600)"},
      {"--max-registrations", Limit(&EngineLimits::maxRegistrationsPerSession, 4096),
       "is not a registration limit (1 to 4096)"},
      {"--max-events", Limit(&EngineLimits::maxQueuedEvents, 2048), "is not an event queue limit (1 to 2048)"},
      {"--max-item-bytes",
       [](Options& o, std::string_view v) {
         // The quota alone cannot show whether it was given, as the number may equal the default,
         // so this flag tells ApplyDefaults to skip the profile key.
         o.itemQuotaGiven = true;
         return ParseNumber(v, 1, kMaxItemQuota, o.config.limits.maxItemBytesPerUser);
       },
       kItemQuotaProblem},
      {"--job-history",
       [](Options& o, std::string_view v) {
         o.jobHistoryGiven = true;
         return ParseNumber(v, 1, kMaxJobHistory, o.config.limits.jobHistory);
       },
       kJobHistoryProblem},
      {"--busy-poll",
       [](Options& o, std::string_view v) {
         std::uint32_t microseconds = 0;
         if (!ParseNumber(v, 0, kMaxBusyPollMicroseconds, microseconds)) {
           return false;
         }
         o.config.busyPoll = std::chrono::microseconds(microseconds);
         return true;
       },
       "is not a busy-poll time (0 to 1000 microseconds)"},
      {"--set-secret",
       [](Options& o, std::string_view v) {
         o.setSecretUser = std::string(v);
         // The size counts bytes, so a UTF-8 name with characters beyond ASCII reaches the limit
         // of 63 with fewer characters.
         return !v.empty() && v.size() <= 63;
       },
       "is not a user name"},
  };
  return kOptions;
}

bool ApplyValue(Options& options, std::string_view name, std::string_view value, std::string& error) {
  for (const ValueOption& option : ValueOptions()) {
    // Names are compared whole, so an abbreviation such as --max-sess is reported as unknown.
    if (name == option.name) {
      if (!option.apply(options, value)) {
        // For --tcp 70000 this gives "--tcp 70000 is not a port number (0 to 65535)".
        error = std::string(name) + " " + std::string(value) + " " + option.problem;
        return false;
      }
      return true;
    }
  }
  error = "unknown option " + std::string(name) + " (see --help)";
  return false;
}

// An empty result counts in ApplyDefaults as a key that is not set. The text is copied out of the
// local buffer into the returned string.
std::string ProfileValue(const char* key) {
  char value[1024] = {};
  ReadProfileStr(kProfileSection, key, value, sizeof value, "");
  return value;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--foreground") {
      options.foreground = true;
    } else if (argument == "--fingerprint") {
      options.fingerprint = true;
    } else if (argument == "--test-faults") {
      options.config.testFaults = true;
    } else if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
      if (!ApplyValue(options, argument.substr(0, equals), argument.substr(equals + 1), error)) {
        return false;
      }
    } else if (argument.starts_with("--") && i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
      if (!ApplyValue(options, argument, argv[++i], error)) {
        return false;
      }
    } else {
      // Reached by an argument without leading dashes, by an unmatched option at the end, and by
      // one followed by another option. The table decides which message fits.
      const bool known = std::any_of(ValueOptions().begin(), ValueOptions().end(),
                                     [argument](const ValueOption& option) { return argument == option.name; });
      error = known ? std::string(argument) + " needs a value"
                    : "unknown option " + std::string(argument) + " (see --help)";
      return false;
    }
  }
  return true;
}

bool ApplyDefaults(Options& options, std::string& error) {
  DaemonConfig& config = options.config;
  if (!options.itemQuotaGiven) {
    const std::string quota = ProfileValue(kItemQuotaKey);
    // An empty value keeps the quota that config already holds. A value that is present but bad is
    // an error and does not fall back to the default.
    if (!quota.empty() && !ParseNumber(quota, 1, kMaxItemQuota, config.limits.maxItemBytesPerUser)) {
      error = std::string("the profile's [") + kProfileSection + "] " + kItemQuotaKey + " " + quota + " " +
              kItemQuotaProblem;
      return false;
    }
  }
  if (!options.jobHistoryGiven) {
    const std::string history = ProfileValue(kJobHistoryKey);
    if (!history.empty() && !ParseNumber(history, 1, kMaxJobHistory, config.limits.jobHistory)) {
      error = std::string("the profile's [") + kProfileSection + "] " + kJobHistoryKey + " " + history + " " +
              kJobHistoryProblem;
      return false;
    }
  }
  // The command line's listeners replace the profile's.
  if (config.listen.empty() && !config.tcpPort) {
    std::string bad;
    std::optional<std::vector<TcpAddress>> listen = ParseTcpAddresses(ProfileValue("Listen"), bad);
    if (!listen) {
      // The section name is spelled out here and in UsageText, so both have to follow a change of
      // kProfileSection.
      error = "the profile's [Kestravon Job Server] Listen holds " + bad +
              ", which is not ADDRESS:PORT (an IPv4 address, an IPv6 address in brackets, or * for every interface)";
      return false;
    }
    config.listen = std::move(*listen);
  }
  // The path comes from the command line, then the profile, then a computed default. Each step
  // runs only while the path is still empty, so their order is the priority; with the last two
  // swapped, the profile would never be read.
  if (config.socketPath.empty()) {
    config.socketPath = ProfileValue("Socket");
  }
  if (config.socketPath.empty()) {
    config.socketPath = DefaultSocketPath(config.ddsName);
  }
  if (config.databasePath.empty()) {
    config.databasePath = ProfileValue("Database");
  }
  if (config.databasePath.empty()) {
    config.databasePath = DefaultDatabasePath(config.ddsName);
  }
  return true;
}

// The pieces join into one literal, so the pointer stays valid for the whole process. Ranges are
// typed in by hand: changing kMaxBusyPollMicroseconds, for example, means changing the 1000 here
// and in the option's problem text as well.
const char* UsageText() {
  return "Usage: kestravon-jobd [options]\n"
         "The Kestravon job server: servers, users, folders, devices and jobs, with their events.\n"
         "\n"
         "  --socket PATH            local socket (default: profile [Kestravon Job Server] Socket,\n"
         "                           else $XDG_RUNTIME_DIR/kestravon/jobd-NAME.sock); its folder\n"
         "                           must be private to this user (mode 0700)\n"
         "  --db PATH                database file (default: profile [Kestravon Job Server] Database,\n"
         "                           else $XDG_DATA_HOME/kestravon/jobd-NAME.db)\n"
         "  --dds-name NAME          the server's DDS name (default Kestravon)\n"
         "  --listen ADDRESS:PORT    also serve other machines there over TLS, with challenge-response\n"
         "                           logins (repeatable; IPv4, [IPv6] or * for every interface;\n"
         "                           default: profile [Kestravon Job Server] Listen, else off)\n"
         "  --tcp PORT               the same on 127.0.0.1:PORT only (0 picks a free port)\n"
         "  --max-sessions N         sessions at once (default 1024); the open file limit is\n"
         "                           raised to what the limits need, up to the hard limit\n"
         "  --max-user-sessions N    sessions of one user other than the daemon's own (default\n"
         "                           a quarter of --max-sessions); the others together always\n"
         "                           leave the daemon's own user a sixteenth of the sessions\n"
         "  --max-pending-logins N   TCP connections not logged in yet (default 64); they hold\n"
         "                           no session; beyond this many (or 8 from one address or\n"
         "                           IPv6 /64) the oldest of the busiest source is closed\n"
         "  --login-timeout S        seconds a connection has for its handshake, and a TCP\n"
         "                           connection for its whole login (default 10)\n"
         "  --frame-timeout S        seconds a frame may stay incomplete (default 10)\n"
         "  --max-registrations N    event registrations per session (default 64)\n"
         "  --max-events N           queued events per session (default 256)\n"
         "  --max-item-bytes N       item values charged to one user, in bytes together (default:\n"
         "                           profile [Kestravon Job Server] Max Item Bytes, else 16777216)\n"
         "  --job-history N          finished jobs kept per device, none older than a day\n"
         "                           (default: profile [Kestravon Job Server] Job History, else 500)\n"
         "  --busy-poll US           after a request, look for the next one for up to US\n"
         "                           microseconds before sleeping (0 to 1000, default 0: off);\n"
         "                           quicker replies to a busy client for a busy core\n"
         "  --test-faults            accept fault-injection requests (for tests only)\n"
         "  --foreground             stay in the foreground and log to standard error\n"
         "  --set-secret USER        store USER's TCP secret, read from standard input, and end\n"
         "  --fingerprint            print the fingerprint of the server's TLS key, which clients\n"
         "                           pin (the key is made when missing), and end\n"
         "  --help                   show this text\n"
         "  --version                show the version\n"
         "\n"
         "Started by systemd with a socket handed over (LISTEN_FDS, LISTEN_PID), it serves\n"
         "that socket and reports to $NOTIFY_SOCKET when it is ready and when it stops.\n";
}

}  // namespace jobd
