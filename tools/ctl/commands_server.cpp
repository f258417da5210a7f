// `app hold`, `server ...` and `events`: another application's session, and
// inspecting the server and its events.
#include <unistd.h>

#include <array>
#include <chrono>
#include <iostream>
#include <thread>

#include "commands.h"
#include "item_values.h"
#include "report.h"
#include "session.h"

namespace ctl {
namespace {

constexpr std::uint32_t kShutdownStateItem = 6008;
// Counted inclusively: with no --number, RunServerStrings asks for 0 through 99, which is 100
// separate reads.
constexpr std::uint32_t kLastListedString = 99;

// A name's position is the bit it stands for in an event's reasons, so the order must not change.
// Reasons of 0x12 have bits 1 and 4 set and read "item changed" and "member changed". Bits past
// the last name are passed over by both loops that use this table.
constexpr std::array<std::string_view, 11> kReasonNames{
    "initial",        "item changed",     "member added",    "member removed", "member changed", "session connected",
    "session left",   "device attached",  "device gone",     "shutdown state", "object deleted",
};

Value Ids(const std::vector<jobd::ObjectId>& ids) {
  Value list = Value::List();
  for (const jobd::ObjectId id : ids) {
    list.Push(id);
  }
  return list;
}

// The sessions of applications: the instances of the server's attribute 6004.
Value ApplicationSessions(Session& session) {
  jobd::SetId set = 0;
  std::uint32_t count = 0;
  // The server answers with a set handle and its size; the records are then fetched one by one
  // with indexes 0 to count - 1. With a count of 0 the result is an empty list.
  Check(session.Server().EstablishAttrSet(jobd::kServerObject, jobd::kAttributeSetKind, jobd::kAttrConnectedApps, &set,
                                          &count),
        "list the connected applications");
  Value sessions = Value::List();
  for (std::uint32_t index = 0; index < count; ++index) {
    jobd::AttributeRecord record;
    Check(session.Server().GetAttribute(set, index, &record), "give a connected application");
    sessions.Push(record.instance);
  }
  session.Server().ReleaseSet(set);
  return sessions;
}

Value ShutdownState(Session& session) {
  // The type and the size of 2 bytes belong together: the same type is used below to interpret the
  // bytes that come back.
  const jobd::client::ItemRequest request{kShutdownStateItem, 0, static_cast<std::uint8_t>(jobd::ItemType::kInt16), 2};
  std::vector<jobd::client::ItemResult> results;
  const std::uint32_t status = session.Server().ReadItems(jobd::kServerObject, std::span(&request, 1), &results);
  // Tested before Check, so that a server without this item yields an empty value and `server
  // show` can still print the rest.
  if (status == static_cast<std::uint32_t>(jobd::Status::kItemNotFound)) {
    return {};
  }
  Check(status, "read the shutdown state");
  // at() throws if the server reports success but hands back no result, where [] would read past
  // the end.
  return DescribeValue(request.type, results.at(0).bytes);
}

// The named objects other than the server have ids that only the session can give, so this needs
// an open session. Anything that is not one of the four words must be a number from 1 up; 0 is
// refused.
jobd::ObjectId EventObject(const Invocation& invocation, Session& session) {
  const std::string object = invocation.Text("--object").value_or("server");
  if (object == "server") {
    return jobd::kServerObject;
  }
  if (object == "device") {
    return session.DeviceId();
  }
  if (object == "failed") {
    return session.FailedJobsId();
  }
  if (object == "inbox") {
    return session.InboxId();
  }
  return static_cast<jobd::ObjectId>(ParseNumber(object, 1, UINT32_MAX, "--object"));
}

Value EventReport(const jobd::Event& event) {
  Value reasons = Value::List();
  for (std::size_t bit = 0; bit < kReasonNames.size(); ++bit) {
    if ((event.reasons & (1u << bit)) != 0) {
      reasons.Push(std::string(kReasonNames[bit]));
    }
  }
  Value report = Value::Record();
  report.Set("registration", event.registration).Set("object", event.object);
  report.Set("reasons", std::move(reasons)).Set("changes", event.changes);
  return report;
}

// One event per line: a JSON object each with --json, else a line of text.
void PrintEvent(const Invocation& invocation, const Value& event, const jobd::Event& raw) {
  if (invocation.Json()) {
    // std::endl flushes after each event, so a program reading through a pipe sees it at once and
    // not when a buffer fills.
    std::cout << event.Json() << std::endl;
    return;
  }
  std::cout << "event on " << HexId(raw.object) << ": ";
  // shown counts the names printed, not the bits passed, so the comma comes only from the second
  // name on, even when the first set bit is a high one.
  for (std::size_t bit = 0, shown = 0; bit < kReasonNames.size(); ++bit) {
    if ((raw.reasons & (1u << bit)) != 0) {
      std::cout << (shown++ == 0 ? "" : ", ") << kReasonNames[bit];
    }
  }
  std::cout << " (" << raw.changes << (raw.changes == 1 ? " change)" : " changes)") << std::endl;
}

}  // namespace

int RunAppHold(const Invocation& invocation) {
  const std::optional<std::int64_t> seconds = invocation.Number("--seconds", 0, INT32_MAX);
  Session session(invocation, jobd::ClientKind::kApplication);
  Value report = Value::Record();
  report.Set("session", session.Login().sessionId).Set("user", session.Login().userId);
  // Printed before the wait, so that whoever started the command can learn the session's number
  // while it is still held.
  PrintReport(invocation, report);
  if (!seconds) {
    // pause() returns after a signal handler has run, so the loop goes back to waiting. Without
    // --seconds the process ends only by a signal, and the Logout below is not reached.
    for (;;) {
      ::pause();
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(*seconds));
  session.Server().Logout();
  return kExitOk;
}

int RunServerShow(const Invocation& invocation) {
  // One session serves all the calls below, but each is a separate question. If an application
  // connects in between, the connected count and the list of application sessions can differ.
  Session session(invocation);
  jobd::client::ServerInfo info;
  Check(session.Server().GetServerInfo(&info), "describe itself");
  Value report = Value::Record();
  report.Set("host", info.hostName).Set("dds", info.ddsName).Set("endpoint", session.Where());
  report.Set("serverMode", info.serverMode).Set("initialised", info.initialised);
  report.Set("shutdownState", ShutdownState(session));
  report.Set("sessions", info.loggedInSessions).Set("connectedApplications", info.connectedApplications);
  report.Set("applicationSessions", ApplicationSessions(session));
  report.Set("devices", Ids(session.Members(jobd::SetKind::kDevices, jobd::kServerObject)));
  PrintReport(invocation, report);
  return kExitOk;
}

int RunServerGet(const Invocation& invocation) {
  const auto item = static_cast<std::uint32_t>(ParseNumber(invocation.Arguments()[0], 0, UINT32_MAX, "ITEM"));
  const auto instance = static_cast<std::uint32_t>(invocation.Number("--instance", 0, UINT32_MAX).value_or(0));
  const std::optional<std::string> typeName = invocation.Text("--type");
  // Type 0 means that --type was not given. Item, instance and type are all worked out before the
  // session opens, so a mistyped argument fails without contacting the server.
  const std::uint8_t type = typeName ? TypeCode(*typeName) : 0;
  Session session(invocation);
  Value report = Value::Record();
  report.Set("item", item).Set("instance", instance);
  report.Set("value", ReadOneItem(session, jobd::kServerObject, item, instance, type));
  PrintReport(invocation, report);
  return kExitOk;
}

int RunServerStrings(const Invocation& invocation) {
  std::vector<std::uint32_t> numbers;
  for (const std::string& text : invocation.Texts("--number")) {
    numbers.push_back(static_cast<std::uint32_t>(ParseNumber(text, 0, UINT32_MAX, "--number")));
  }
  // The first test makes this loop run zero times once any --number is given; the two ways of
  // filling the list are never mixed.
  for (std::uint32_t number = 0; invocation.Texts("--number").empty() && number <= kLastListedString; ++number) {
    numbers.push_back(number);
  }
  Session session(invocation);
  Value strings = Value::List();
  for (const std::uint32_t number : numbers) {
    std::string text;
    const std::uint32_t status = session.Server().ReadString(number, &text);
    // A number without a string is left out and is not an error, even if asked for by --number.
    // The report can therefore be shorter than the request, or empty.
    if (status == static_cast<std::uint32_t>(jobd::Status::kItemNotFound)) {
      continue;
    }
    Check(status, "read resource string " + std::to_string(number));
    strings.Push(Value::Record().Set("number", number).Set("text", text));
  }
  PrintReport(invocation, Value::Record().Set("strings", std::move(strings)));
  return kExitOk;
}

int RunEvents(const Invocation& invocation) {
  const std::optional<std::int64_t> count = invocation.Number("--count", 1, INT32_MAX);
  const std::optional<std::int64_t> setKind = invocation.Number("--set-kind", 1, 8);
  const std::int64_t intervalMs = invocation.Number("--interval-ms", 1, 3600000).value_or(100);
  Session session(invocation);
  const jobd::ObjectId object = EventObject(invocation, session);
  jobd::RegistrationId registration = 0;
  // --set-kind switches from watching the object itself to watching one of its sets; without it
  // the kind sent is 0.
  Check(session.Server().RegisterEvent(object, setKind ? jobd::kScopeSet : jobd::kScopeObject,
                                       static_cast<std::uint32_t>(setKind.value_or(0)), &registration),
        "register for events of " + HexId(object));
  for (std::int64_t heard = 0; !count || heard < *count;) {
    std::vector<jobd::Event> events;
    std::uint32_t dropped = 0;
    const std::uint32_t status = session.Server().PollEvents(&events, &dropped);
    // Dropped events are reported and do not end the command: this status bypasses Check, and the
    // events delivered with it are still printed below. Dropped ones do not count towards --count.
    if (status != static_cast<std::uint32_t>(jobd::Status::kEventsDropped)) {
      Check(status, "hand out events");
    } else if (invocation.Json()) {
      std::cout << Value::Record().Set("dropped", dropped).Json() << std::endl;
    } else {
      std::cout << dropped << " events were dropped" << std::endl;
    }
    // The limit is tested inside a batch too: with --count 3 and a poll that returns 5 events,
    // three are printed and the outer loop then ends.
    for (std::size_t i = 0; i < events.size() && (!count || heard < *count); ++i, ++heard) {
      PrintEvent(invocation, EventReport(events[i]), events[i]);
    }
    // Sleeps only after an empty poll, so a backlog is drained without delay and --interval-ms
    // sets just the pace of idle polling.
    if (events.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
  }
  return kExitOk;
}

}  // namespace ctl
