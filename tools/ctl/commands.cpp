// The command table: every command's words, arguments, options and handler,
// compared line by line with `kestravon-ctl --help`.
#include "commands.h"

#include <vector>

namespace ctl {
namespace {

// Supplies the rows that ParseCommandLine matches against and that the help texts are printed
// from. MakeTable puts them together from option lists written in place and from the shared lists
// for devices, setup and jobs; CommandTable builds the result once and hands out a view of it. The
// rows hold string views, so the texts have to be literals or otherwise last as long as the table.
// Defaults named in the help are plain text to the parser: an option left out simply has no value,
// and changing the number here changes nothing but the words.
const std::vector<OptionInfo> kDeviceOptions{
    {"--model", "N", "device model code (default: the profile's, else 10)"},
    {"--name", "TEXT", "device name (default: the profile's, else Kestravon)"},
    {"--port", "N", "parallel port number (default: the profile's, else 1)"},
    {"--port-mode", "N", "port mode: 1 standard, 2 bidirectional, 3 ECP (default: the profile's, else 2)"},
    {"--device-uri", "URI", "records the real printer (ipp:// or ipps://, or a number or name `printers` lists) the status server follows from its next start; \"\" for none"},
};

// Both setup rows call this and so accept the same options. The brackets around PORT make the
// value of --share optional: the bare option is recorded with an empty text, which Has tells from
// an option not given. The brackets in HOST[:PORT] do not have that effect, since the text has to
// begin with one. The closing true marks --connection as repeatable; without it a second one would
// be refused. The parser knows no ties between options, so the rule on the six fax options is not
// checked by this list. An empty --device-uri arrives as an empty string, not as absent.
std::vector<OptionInfo> SetupOptions() {
  return {
      {"--device-model", "N", "device model code"},
      {"--device-name", "TEXT", "device name"},
      {"--port", "N", "parallel port number of the device"},
      {"--port-mode", "N", "port mode of the device"},
      {"--device-uri", "URI", "a real printer to follow (ipp:// or ipps://, or a number or name `printers` lists); \"\" for the simulated device"},
      {"--default-server", "HOST[:PORT]",
       "the default job server for a machine without its own; with a port, also added to the connection list (TLS)"},
      {"--share", "[PORT]", "setup server: serve other machines over TLS on every interface (default port 7010)"},
      {"--connection", "HOST,DDS,ENDPOINT", "a known job server; replaces the list (ENDPOINT unix:PATH or tcp:HOST:PORT)",
       true},
      {"--fax-received", "TEXT", "where received faxes are kept (Local keeps them here); all six --fax- or none"},
      {"--fax-cover", "TEXT", "company name on the cover page"},
      {"--fax-prefix", "TEXT", "dialling prefix"},
      {"--fax-heading", "TEXT", "fax heading"},
      {"--fax-number", "TEXT", "this machine's fax number"},
      {"--fax-answer-mode", "N", "answer mode"},
  };
}

// Copied into each row JobCommand makes, so all six kinds of job accept the same options, and the
// parser takes --number for a print job as readily as for a fax. The empty second field makes
// --detach a flag: "--detach=1" is refused with "--detach takes no value". The others need a
// value, and giving one of them twice is an error.
const std::vector<OptionInfo> kJobOptions{
    {"--name", "TEXT", "the job's name"},
    {"--pages", "N", "number of pages (default 1)"},
    {"--interval-ms", "N", "time between two pages in milliseconds (default 1000)"},
    {"--number", "TEXT", "telephone number of a fax or telephone job"},
    {"--condition-at", "PAGE", "page at which the job reports --status"},
    {"--status", "CODE", "job status code reported at --condition-at"},
    {"--end-state", "N", "job state at the end (default 1; 4 also ends, 2 fails)"},
    {"--detach", "", "run in the background and return once the job is made"},
};

// The kind is kept as a view in the row, so it has to be a literal or live as long as the table.
// The rows share one handler, which can learn the kind from the second word of
// Invocation::Command(). No positional arguments are declared, so "job print a.txt" is refused for
// its extra argument. The two flags keep their default of true, which adds the server options and
// --json.
CommandInfo JobCommand(std::string_view kind, std::string_view summary) {
  return {{"job", kind}, {}, summary, kJobOptions, RunJob};
}

// Fields are filled by position in the order of CommandInfo, so a new member in the middle of that
// struct would shift every row. A false after the handler clears speaksToServer and takes away
// --server, --dds and --socket, as for "server trust", which names its host as an argument; --json
// stays. Brackets in a positional argument are only shown to the user: ParseRest still wants that
// argument. The order of rows is the order in the help, while matching prefers the longer command,
// so "printers" may stand before "printers trust".
std::vector<CommandInfo> MakeTable() {
  return {
      {{"setup", "server"}, {}, "Writes the profile of a machine whose job server runs here, as the installer does.",
       SetupOptions(), RunSetup, false},
      {{"setup", "client"}, {}, "Writes the profile of a machine that uses another machine's job server.",
       SetupOptions(), RunSetup, false},
      {{"printers"},
       {},
       "Lists the IPP printers and CUPS queues this machine can see (the CUPS server's queues and the printers "
       "announced on the network), numbered, each with the URI setup --device-uri takes.",
       {{"--wait-ms", "N", "how long to look for printers on the network in milliseconds (default 2000)"}},
       RunPrinters,
       false},
      {{"printers", "trust"},
       {"URI|HOST[:PORT]"},
       "Connects to an ipps:// printer, shows its key's fingerprint and records it in the known-printers file, "
       "as the printer bridge does at its first connection.",
       {{"--fingerprint", "SHA256:...", "record it only when the printer shows this key"},
        {"--replace", "",
         "replace a key recorded earlier for that printer, once confirmed: by --fingerprint, or by typing the new "
         "fingerprint shown"}},
       RunPrintersTrust,
       false},
      {{"device", "attach"}, {}, "Attaches the device (the profile's unless options say otherwise).", kDeviceOptions,
       RunDeviceAttach},
      {{"device", "detach"}, {}, "Detaches the attached device.", {}, RunDeviceDetach},
      {{"device", "set"},
       {"ITEM", "VALUE"},
       "Writes one item of the attached device.",
       {{"--instance", "N", "instance of the item (default 0)"},
        {"--type", "TYPE", "int16, int32 (default), text or bytes (hex digits)"}},
       RunDeviceSet},
      {{"device", "bits"},
       {"ITEM"},
       "Sets and clears bits of one 32-bit item of the attached device (activity 1033, printer condition 1036), "
       "keeping the others.",
       {{"--set", "MASK", "bits to set"},
        {"--clear", "MASK", "bits to clear (before setting)"},
        {"--instance", "N", "instance of the item (default 0)"}},
       RunDeviceBits},
      {{"device", "cassette"}, {"INSTANCE", "STATE"}, "Sets the state of one paper cassette (3 = open).", {},
       RunDeviceCassette},
      {{"device", "show"}, {}, "Shows the attached device and all its items.", {}, RunDeviceShow},
      {{"device", "supplies"},
       {},
       "Shows the attached device's supplies (ink, toner, waste) with their levels, as the status server shows them.",
       {},
       RunDeviceSupplies},
      {{"device", "supplies", "set"},
       {},
       "Gives the attached device the supplies given (none: no supplies), replacing those it had.",
       {{"--supply", "NAME,COLOUR,TYPE,LEVEL[,LOW[,HIGH]]",
         "one supply: COLOUR #RRGGBB or none, TYPE such as toner-cartridge or waste-toner, LEVEL a percent or -1 "
         "other, -2 unknown, -3 some remains, LOW and HIGH percent (default 0 and 100)",
         true}},
       RunDeviceSuppliesSet},
      JobCommand("print", "Runs a print job (activity bit 0x01, job id item 1037) page by page."),
      JobCommand("scan-host", "Runs a scan started from the computer (bit 0x20, item 1042) page by page."),
      JobCommand("scan-device", "Runs a scan started at the device (bit 0x10, item 1041) page by page."),
      JobCommand("fax-send", "Sends a fax (bit 0x04, item 1039) page by page."),
      JobCommand("fax-receive", "Receives a fax (bit 0x08, item 1040) page by page."),
      JobCommand("phone", "Runs a telephone call (bit 0x100, item 1049)."),
      {{"job", "show"}, {"JOB"}, "Shows one job of the attached device and all its items.", {}, RunJobShow},
      {{"inbox", "add"},
       {},
       "Puts a new (unexamined) fax into the InBox.",
       {{"--user", "NAME", "the InBox's user: only the connecting user's own is reachable"},
        {"--name", "TEXT", "the fax's name"}},
       RunInboxAdd},
      {{"inbox", "clear"},
       {},
       "Deletes every fax of the InBox.",
       {{"--user", "NAME", "the InBox's user: only the connecting user's own is reachable"}},
       RunInboxClear},
      {{"failed", "add"},
       {},
       "Adds a failed fax job.",
       {{"--examined", "", "mark it examined"}, {"--name", "TEXT", "the failed job's name"}},
       RunFailedAdd},
      {{"failed", "examine-all"}, {}, "Marks every failed job examined.", {}, RunFailedExamineAll},
      {{"failed", "clear"}, {}, "Deletes every failed job.", {}, RunFailedClear},
      {{"app", "hold"},
       {},
       "Stays logged in as another application until killed or the time runs out.",
       {{"--seconds", "N", "how long to stay (default: until killed)"}},
       RunAppHold},
      {{"server", "show"}, {}, "Shows the server: shutdown state, connected applications, sessions.", {},
       RunServerShow},
      {{"server", "get"},
       {"ITEM"},
       "Reads one server data item (e.g. 6008, 11102).",
       {{"--instance", "N", "instance of the item (default 0)"},
        {"--type", "TYPE", "int16, int32, text or bytes (default: as stored)"}},
       RunServerGet},
      {{"server", "trust"},
       {"HOST[:PORT]"},
       "Connects to a job server over TLS, shows its key's fingerprint and records it in the known-servers file.",
       {{"--fingerprint", "SHA256:...",
         "record it only when the server shows this key (kestravon-jobd --fingerprint on that machine)"},
        {"--replace", "",
         "replace a key recorded earlier for that server, once confirmed: by --fingerprint, or by typing the new "
         "fingerprint shown"}},
       RunServerTrust,
       false},
      {{"server", "strings"},
       {},
       "Shows the resource strings.",
       {{"--number", "N", "only this string (default: every string from 0 to 99)", true}},
       RunServerStrings},
      {{"events"},
       {},
       "Prints the events of an object as they come.",
       {{"--object", "ID", "server (default), device, failed, inbox, or an object id"},
        {"--set-kind", "N", "hear only of changes of the object's set of this kind"},
        {"--count", "N", "stop after this many events (default: until killed)"},
        {"--interval-ms", "N", "time between two polls in milliseconds (default 100)"}},
       RunEvents},
      {{"secret", "set"},
       {},
       "Sets a user's secret for logins over TCP, read from standard input (typed twice, unseen, on a terminal); "
       "only its derived keys are stored. Through the local socket only.",
       {{"--user", "NAME", "whose secret (default: your own; another's needs root or the job server's account)"}},
       RunSecretSet},
      {{"secret", "remove"},
       {},
       "Removes a user's secret: that user can no longer log in over TCP. Through the local socket only.",
       {{"--user", "NAME", "whose secret (default: your own; another's needs root or the job server's account)"}},
       RunSecretRemove},
  };
}

}  // namespace

// Not to be called while another file's globals are being initialised: the shared option lists
// above are globals themselves and might not be filled yet when the rows copy them.
std::span<const CommandInfo> CommandTable() {
  // Built at the first call and kept until the program ends. An Invocation stores the address of
  // its row, so a table made anew for each call would leave that pointer dangling.
  static const std::vector<CommandInfo> kTable = MakeTable();
  return kTable;
}

}  // namespace ctl
