// Matching a command line against the command table, and the help texts.
#include "cli.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace ctl {
namespace {

// Turns the program's arguments into either an Invocation ready for a handler or a help text to
// print, guided by a table the caller passes in. ParseCommandLine drives it: FindCommand picks the
// row, then either help is built or ParseRest collects what follows the command's words, handing
// options to TakeOption. AcceptedOptions feeds both the command help and the parser, so the two
// agree on what a command takes. Bad input leaves as a UsageError whose text is the sentence for
// the user. An Invocation points into the table, so the table has to outlive it.
constexpr std::string_view kProgram = "kestravon-ctl";
// Where help texts start their second column.
constexpr std::size_t kColumn = 34;

const OptionInfo kHelpOption{"--help", "", "show this help and exit"};
const OptionInfo kJsonOption{"--json", "", "print the result as JSON"};
const std::vector<OptionInfo> kServerOptions{
    {"--server", "HOST", "the job server on HOST (from the connection list; default: the one this machine uses)"},
    {"--dds", "NAME", "the job server's DDS name on that host"},
    {"--socket", "PATH", "the job server listening on this Unix socket"},
};

// The command's own options come first, which sets their order in the help and lets an own option
// win over a shared one of the same name, since FindOption stops at the first match. The vector is
// built anew on each call, so a pointer into it lasts only as long as the caller's copy.
std::vector<OptionInfo> AcceptedOptions(const CommandInfo& command) {
  std::vector<OptionInfo> accepted = command.options;
  if (command.speaksToServer) {
    accepted.insert(accepted.end(), kServerOptions.begin(), kServerOptions.end());
  }
  if (command.reports) {
    accepted.push_back(kJsonOption);
  }
  accepted.push_back(kHelpOption);
  return accepted;
}

std::string Joined(const std::vector<std::string_view>& words) {
  std::string text;
  for (const std::string_view word : words) {
    text += (text.empty() ? "" : " ") + std::string(word);
  }
  return text;
}

// The leading words of `args` (up to the first option), at most `limit`.
std::vector<std::string_view> LeadingWords(std::span<const std::string> args, std::size_t limit) {
  std::vector<std::string_view> words;
  for (const std::string& arg : args) {
    if (arg.starts_with("--") || words.size() == limit) {
      break;
    }
    words.push_back(arg);
  }
  return words;
}

// An empty word list matches every command, because comparing an empty range succeeds; ListHelp
// relies on that after clearing its words.
bool StartsWith(const CommandInfo& command, const std::vector<std::string_view>& words) {
  return words.size() <= command.words.size() && std::equal(words.begin(), words.end(), command.words.begin());
}

std::string CommandHelp(const CommandInfo& command) {
  std::ostringstream help;
  help << "Usage: " << kProgram << ' ' << Joined(command.words);
  for (const std::string_view argument : command.arguments) {
    help << ' ' << argument;
  }
  help << " [options]\n" << command.summary << "\n\nOptions:\n";
  for (const OptionInfo& option : AcceptedOptions(command)) {
    std::string left = std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
    left += option.repeatable ? " ..." : "";
    // Pads the left part to the second column, or puts a single space when it already reaches that
    // far: "--server HOST" has 13 characters and gets 21 spaces, one of 34 or more gets 1.
    help << "  " << left << std::string(left.size() < kColumn ? kColumn - left.size() : 1, ' ') << option.help << '\n';
  }
  return help.str();
}

std::string ListHelp(std::span<const CommandInfo> table, std::vector<std::string_view> words) {
  // Help on an unknown word lists every command.
  if (std::none_of(table.begin(), table.end(), [&words](const CommandInfo& command) { return StartsWith(command, words); })) {
    words.clear();
  }
  std::ostringstream help;
  help << "Usage: " << kProgram << " COMMAND [options]   (" << kProgram << " COMMAND --help for its options)\n"
       << "Plays the peripheral and inspects a Kestravon job server.\n\nCommands:\n";
  for (const CommandInfo& command : table) {
    if (StartsWith(command, words)) {
      std::string left = Joined(command.words);
      for (const std::string_view argument : command.arguments) {
        left += " " + std::string(argument);
      }
      help << "  " << left << std::string(left.size() < kColumn ? kColumn - left.size() : 1, ' ') << command.summary << '\n';
    }
  }
  help << "\n" << kProgram << " --version shows the version.\n";
  help << "Exit status: 0 done, 1 bad input, 2 the job server or the profile failed.\n";
  return help.str();
}

const CommandInfo* FindCommand(std::span<const CommandInfo> table, std::span<const std::string> args) {
  // Three words cover "device supplies set"; a command of four words would not match until this
  // limit grows.
  const std::vector<std::string_view> words = LeadingWords(args, 3);
  const CommandInfo* best = nullptr;
  for (const CommandInfo& command : table) {
    const bool matches = command.words.size() <= words.size() &&
                         std::equal(command.words.begin(), command.words.end(), words.begin());
    // The longest match wins, whatever the table's order: "device supplies set" fits both the row
    // "device supplies" and its own, and the three-word row is kept. Taking the first match could
    // leave "set" behind as a stray argument.
    if (matches && (best == nullptr || command.words.size() > best->words.size())) {
      best = &command;
    }
  }
  return best;
}

[[noreturn]] void RejectCommand(std::span<const CommandInfo> table, std::span<const std::string> args) {
  const std::vector<std::string_view> words = LeadingWords(args, 1);
  if (words.empty()) {
    throw UsageError("no command given (see kestravon-ctl --help)");
  }
  // Stays empty when no longer command begins with the given word, which tells an unknown command
  // from an unfinished one: "secret" alone gives "secret needs one of: set, remove".
  std::string choices;
  for (const CommandInfo& command : table) {
    if (command.words.size() > 1 && command.words.front() == words.front()) {
      choices += (choices.empty() ? "" : ", ") + std::string(command.words[1]);
    }
  }
  if (choices.empty()) {
    throw UsageError("unknown command " + std::string(words.front()) + " (see kestravon-ctl --help)");
  }
  throw UsageError(std::string(words.front()) + " needs one of: " + choices);
}

const OptionInfo* FindOption(const std::vector<OptionInfo>& accepted, std::string_view name) {
  const auto found = std::find_if(accepted.begin(), accepted.end(),
                                  [name](const OptionInfo& option) { return option.name == name; });
  return found == accepted.end() ? nullptr : &*found;
}

using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

// Takes the option at rest[i] (and its value, which may be the next word),
// leaving `i` at the last word used.
void TakeOption(const CommandInfo& command, std::span<const std::string> rest, std::size_t& i, Values& values) {
  const std::string& arg = rest[i];
  // Splits at the first '=', so a value may hold further ones: "--name=a=b" gives the value "a=b".
  // Without '=', find returns npos and substr keeps the whole word as the option.
  const auto equals = arg.find('=');
  const std::string option = arg.substr(0, equals);
  // Has to stay in a variable, because the pointer FindOption returns points into this vector and
  // is read until the end of the method.
  const std::vector<OptionInfo> accepted = AcceptedOptions(command);
  const OptionInfo* known = FindOption(accepted, option);
  if (known == nullptr) {
    const std::string name = Joined(command.words);
    throw UsageError("unknown option " + option + " for " + name + " (see kestravon-ctl " + name + " --help)");
  }
  if (known->value.empty() && equals != std::string::npos) {
    throw UsageError(option + " takes no value");
  }
  // A value written in brackets ("[PORT]") may be left out.
  const bool optional = known->value.starts_with('[');
  // Matters for an optional value only: "--share --json" leaves the port empty, "--share 7011"
  // takes it. A required value takes the next word even when that begins with "--".
  const bool absent = equals == std::string::npos && (i + 1 >= rest.size() || rest[i + 1].starts_with("--"));
  if (!known->value.empty() && !optional && equals == std::string::npos && i + 1 >= rest.size()) {
    throw UsageError(option + " needs a value (" + std::string(known->value) + ")");
  }
  std::string value;
  if (!known->value.empty() && !(optional && absent)) {
    // Moves i onto the value's word, so that the loop in ParseRest goes on after it; the checks
    // above have made sure that the word exists.
    value = equals != std::string::npos ? arg.substr(equals + 1) : rest[++i];
  }
  // Each option given gets an entry, a flag with an empty string as its value. So Has can go by
  // the key alone, and a second "--json" is noticed by the slot no longer being empty.
  std::vector<std::string>& slot = values[option];
  if (!slot.empty() && !known->repeatable) {
    throw UsageError(option + " is given more than once");
  }
  slot.push_back(std::move(value));
}

// Collects options and positional arguments after the command's words.
Invocation ParseRest(const CommandInfo& command, std::span<const std::string> rest) {
  std::vector<std::string> arguments;
  Values values;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Only two dashes make an option, so a negative number such as -1 can be given as a positional
    // argument.
    if (rest[i].starts_with("--")) {
      TakeOption(command, rest, i, values);
    } else {
      arguments.push_back(rest[i]);
    }
  }
  // The count has to match exactly, and handlers index the arguments relying on it. With too many,
  // the first surplus one is named: "printers foo" gives "printers does not take the argument
  // foo". With too few, the whole list is shown: "device set 1034" gives "device set needs ITEM
  // VALUE".
  if (arguments.size() != command.arguments.size()) {
    const std::string name = Joined(command.words);
    throw UsageError(command.arguments.empty() || arguments.size() > command.arguments.size()
                         ? name + " does not take the argument " + arguments.at(command.arguments.size())
                         : name + " needs " + Joined(command.arguments));
  }
  return Invocation(command, std::move(arguments), std::move(values));
}

}  // namespace

Invocation::Invocation(const CommandInfo& command, std::vector<std::string> arguments,
                       std::map<std::string, std::vector<std::string>, std::less<>> values)
    : m_command(&command), m_arguments(std::move(arguments)), m_values(std::move(values)) {}

bool Invocation::Has(std::string_view option) const { return m_values.find(option) != m_values.end(); }

std::optional<std::string> Invocation::Text(std::string_view option) const {
  const auto found = m_values.find(option);
  return found == m_values.end() ? std::nullopt : std::optional(found->second.back());
}

// An absent option gives a shared empty vector, so a caller can loop without asking Has first.
// Otherwise the reference points into this Invocation and must not outlive it.
const std::vector<std::string>& Invocation::Texts(std::string_view option) const {
  static const std::vector<std::string> kNone;
  const auto found = m_values.find(option);
  return found == m_values.end() ? kNone : found->second;
}

// The range applies to a given value only; an absent option gives nullopt, and the default a
// caller then puts in is not checked here.
std::optional<std::int64_t> Invocation::Number(std::string_view option, std::int64_t low, std::int64_t high) const {
  const std::optional<std::string> text = Text(option);
  return text ? std::optional(ParseNumber(*text, low, high, option)) : std::nullopt;
}

std::int64_t ParseNumber(std::string_view text, std::int64_t low, std::int64_t high, std::string_view what) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  digits.remove_prefix(negative ? 1 : 0);
  const bool hex = digits.starts_with("0x") || digits.starts_with("0X");
  digits.remove_prefix(hex ? 2 : 0);
  std::uint64_t magnitude = 0;
  // from_chars takes no "0x" prefix, hence its removal above, and stops at the first character
  // that is no digit, so the end pointer is compared too: "12ab" reads as 12 but is refused.
  // "-0x10" becomes "10" in base 16, which gives -16.
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
  const bool parsed = !digits.empty() && problem == std::errc{} && end == digits.data() + digits.size() &&
                      magnitude <= (std::uint64_t{1} << 62);
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (!parsed || value < low || value > high) {
    throw UsageError(std::string(what) + " " + std::string(text) + " is not a number from " + std::to_string(low) +
                     " to " + std::to_string(high));
  }
  return value;
}

Parsed ParseCommandLine(std::span<const CommandInfo> table, std::span<const std::string> args) {
  // Looked for anywhere in the line and before anything is checked, so help also comes up for a
  // line that would otherwise be refused.
  const bool wantsHelp = std::find(args.begin(), args.end(), "--help") != args.end();
  const CommandInfo* command = FindCommand(table, args);
  if (wantsHelp) {
    return {std::nullopt, command != nullptr ? CommandHelp(*command) : ListHelp(table, LeadingWords(args, 1))};
  }
  if (command == nullptr) {
    RejectCommand(table, args);
  }
  // The matched words are the first arguments, since LeadingWords stops at the first option;
  // dropping as many leaves the options and positional arguments.
  return {ParseRest(*command, args.subspan(command->words.size())), ""};
}

}  // namespace ctl
