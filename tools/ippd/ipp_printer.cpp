// IPP requests with libcups.
#include "ipp_printer.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "client/known_servers.h"
#include "printer_key.h"

namespace ippd {
namespace {

// A printer that takes longer than this to answer counts as not answering,
// so that a stopped printer shows within two polls.
constexpr int kConnectLimitMs = 1500;
// Set on each new connection without a callback, so an answer later than this ends the request.
// Changed replaces it during its long request and puts it back afterwards.
constexpr double kAnswerLimitSeconds = 1.5;

// Changes that can alter what the device shows. A subscription that the
// bridge could not cancel (it was killed) ends on its own after an hour.
constexpr std::array<const char*, 4> kEvents{"printer-state-changed", "printer-config-changed", "job-state-changed",
                                             "job-progress"};
constexpr int kLeaseSeconds = 3600;
// Compared only in KeepWaiting, which libcups calls after each silent second, so a wait can run
// about a second past this.
constexpr std::chrono::seconds kMostWait{10};

constexpr std::array<const char*, 3> kPrinterAttributes{"printer-make-and-model", "printer-state",
                                                        "printer-state-reasons"};
constexpr std::array<const char*, 8> kSupplyAttributes{
    "marker-names",       "marker-colors",  "marker-types",  "marker-levels", "marker-low-levels",
    "marker-high-levels", "printer-supply", "printer-supply-description"};
// JobFrom matches these names one by one as text: a name added here has no effect until JobFrom
// reads it too.
constexpr std::array<const char*, 7> kJobAttributes{"job-id",          "job-name",
                                                   "job-state",       "job-impressions",
                                                   "job-impressions-completed", "job-pages",
                                                   "job-pages-completed"};

// IPP_TAG_ZERO matches a value of any type, so one lookup serves integers and enums such as
// printer-state. A missing attribute gives 0 and cannot be told from a real 0.
int Integer(ipp_t* response, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
  return attribute != nullptr ? ippGetInteger(attribute, 0) : 0;
}

std::string Text(ipp_t* response, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char* text = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
  return text != nullptr ? text : "";
}

// The texts of one attribute (an octetString such as printer-supply
// included), bounded; none when the printer does not give it.
std::vector<std::string> Texts(ipp_t* response, const char* name) {
  std::vector<std::string> texts;
  ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
  // The printer chooses how many values it sends, so the count is bounded before anything is
  // copied: of 100 values the first 64 are taken.
  const int count = attribute != nullptr ? std::min(ippGetCount(attribute), IppPrinter::kMostValues) : 0;
  for (int i = 0; i < count; ++i) {
    // An octetString comes with a length and ippGetString gives null for it, so it is read through
    // ippGetOctetString.
    if (ippGetValueTag(attribute) == IPP_TAG_STRING) {
      int length = 0;
      const void* bytes = ippGetOctetString(attribute, i, &length);
      const std::size_t size = bytes != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
      texts.emplace_back(static_cast<const char*>(bytes), std::min(size, IppPrinter::kMostTextBytes));
    } else {
      const char* text = ippGetString(attribute, i, nullptr);
      // A value that is not text is kept as an empty string rather than skipped, so that the
      // values after it keep their positions in the list.
      texts.emplace_back(text != nullptr ? std::string(text).substr(0, IppPrinter::kMostTextBytes) : "");
    }
  }
  return texts;
}

// The integers of one attribute, bounded; none when the printer does not
// give it or gives it as something other than integers.
std::vector<int> Integers(ipp_t* response, const char* name) {
  std::vector<int> numbers;
  ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_INTEGER);
  const int count = attribute != nullptr ? std::min(ippGetCount(attribute), IppPrinter::kMostValues) : 0;
  for (int i = 0; i < count; ++i) {
    numbers.push_back(ippGetInteger(attribute, i));
  }
  return numbers;
}

// The job whose attributes start at `attribute`, up to the separator before
// the next job or the end; `attribute` is left there.
PrintJob JobFrom(ipp_t* response, ipp_attribute_t*& attribute) {
  PrintJob job;
  int impressions = 0, impressionsDone = 0, pages = 0, pagesDone = 0;
  // The separator between two jobs is an attribute without a name, which ends the loop.
  // ippNextAttribute moves the cursor kept in the response itself, so this loop and the caller's
  // share one position; an ippFindAttribute on the same response in between would move it.
  for (; attribute != nullptr && ippGetName(attribute) != nullptr; attribute = ippNextAttribute(response)) {
    const std::string name = ippGetName(attribute);
    // Text and number are both read before the name is looked at; the getter that does not fit the
    // value's type gives null or 0, and the name then picks the right one.
    const char* text = ippGetString(attribute, 0, nullptr);
    const int number = ippGetInteger(attribute, 0);
    if (name == "job-id") job.id = number;
    if (name == "job-name") job.name = text != nullptr ? text : "";
    if (name == "job-state") job.state = number;
    if (name == "job-impressions") impressions = number;
    if (name == "job-impressions-completed") impressionsDone = number;
    if (name == "job-pages") pages = number;
    if (name == "job-pages-completed") pagesDone = number;
  }
  // Total and completed fall back to pages separately. With job-impressions missing and job-pages
  // 12 the total is 12; with job-impressions 10, none completed and job-pages-completed 3, the job
  // shows 3 of 10.
  job.total = impressions > 0 ? impressions : pages;
  job.completed = impressionsDone > 0 ? impressionsDone : pagesDone;
  return job;
}

// The caller owns the new request and gives it up by passing it to Request. The operation
// attributes are added here first, ahead of those of other groups such as Subscribe's.
ipp_t* NewRequest(ipp_op_t operation, const std::string& uri) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

}  // namespace

IppPrinter::IppPrinter(const std::string& uri) : m_uri(uri) {
  const std::optional<PrinterAddress> address = AddressOf(uri);
  if (!address) {
    throw std::invalid_argument("the printer URI " + uri +
                                " is not ipp://HOST/PATH or ipps://HOST/PATH (lpstat -v lists a queue's URI)");
  }
  m_host = address->host;
  m_port = address->port;
  if (address->encrypted) {
    m_encryption = HTTP_ENCRYPTION_ALWAYS;
    m_keyName = KeyName(*address);
    m_keyFile = jobd::client::DefaultKnownPrintersFile();
  }
}

// Closes the connection only; a subscription still open lasts until its lease runs out unless
// Unsubscribe was called before.
IppPrinter::~IppPrinter() { Disconnect(); }

void IppPrinter::Disconnect() {
  if (m_http != nullptr) {
    httpClose(m_http);
    m_http = nullptr;
  }
}

bool IppPrinter::Connect() {
  // An ipps:// printer that closed the kept-alive connection (it restarted)
  // is met again on a connection made here, whose key is checked before
  // anything is sent, rather than on one libcups would make by itself.
  if (m_http != nullptr && !m_keyName.empty() && httpWait(m_http, 0) != 0) {
    // httpWait with 0 ms only looks and does not block. No answer is outstanding at this point, so
    // anything readable is the close or something nobody asked for, and the connection is dropped
    // in both cases.
    Disconnect();
  }
  if (m_http == nullptr) {
    m_http = httpConnect2(m_host.c_str(), m_port, nullptr, AF_UNSPEC, m_encryption, 1, kConnectLimitMs, nullptr);
    // The key is checked before the first request goes out. A peer that is not accepted leaves
    // m_http null, so the caller sees the same false as for a printer that cannot be reached.
    if (m_http != nullptr && !AcceptPeer()) {
      Disconnect();
    }
    if (m_http != nullptr) {
      httpSetTimeout(m_http, kAnswerLimitSeconds, nullptr, nullptr);
    }
  }
  return m_http != nullptr;
}

// The connection's peer is the printer: always over ipp://, over ipps://
// when it shows the key recorded for it (or the first key, now recorded).
bool IppPrinter::AcceptPeer() {
  if (m_keyName.empty()) {
    return true;
  }
  const std::string fingerprint = PeerKeyFingerprint(m_http);
  if (fingerprint.empty()) {
    m_refusal = "the printer at " + m_keyName + " (" + m_uri + ") showed no certificate over TLS";
    return false;
  }
  KeyCheck check = CheckPrinterKey(m_keyFile, m_keyName, m_uri, fingerprint);
  if (check.verdict == KeyCheck::Verdict::kRefused) {
    m_refusal = std::move(check.sentence);
    return false;
  }
  // The sentence is kept until TakeRecorded collects it, since this runs deep inside a request.
  if (check.verdict == KeyCheck::Verdict::kRecorded) {
    m_recorded = std::move(check.sentence);
  }
  // Set only once the peer is accepted: Request compares the key behind each later answer with
  // this one, and an empty m_refusal tells that the printer is taken.
  m_fingerprint = fingerprint;
  m_refusal.clear();
  return true;
}

std::string IppPrinter::TakeRecorded() { return std::exchange(m_recorded, std::string()); }

// Takes over `request` on every path: it is deleted here when there is no connection, and
// cupsDoRequest frees it otherwise. An answer that is returned belongs to the caller, who must
// ippDelete it. Null means silence, a peer not accepted or an IPP error; m_refused is true only
// for the last and holds until the next call.
ipp_t* IppPrinter::Request(ipp_t* request) {
  m_refused = false;
  if (!Connect()) {
    ippDelete(request);
    return nullptr;
  }
  ipp_t* response = cupsDoRequest(m_http, request, "/");
  // An answer that came over a connection libcups made anew by itself is
  // taken only from the printer whose key is recorded.
  const bool samePeer =
      response == nullptr || m_keyName.empty() || PeerKeyFingerprint(m_http) == m_fingerprint || AcceptPeer();
  // While the key is unchanged the comparison is enough and AcceptPeer is not called. When the key
  // differs and is not accepted, the answer is dropped with m_refused still false, so callers
  // treat it as no answer and not as a refusal.
  if (!samePeer) {
    ippDelete(response);
    Disconnect();
    return nullptr;
  }
  // The successful status codes end at this one, so answers such as "ok, but some attributes were
  // ignored" are still used; anything above it counts as refused.
  m_refused = response != nullptr && ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE;
  if (response == nullptr || m_refused) {
    // A failed or refused request: the next one starts on a new connection.
    ippDelete(response);
    Disconnect();
    return nullptr;
  }
  const char* connection = httpGetField(m_http, HTTP_FIELD_CONNECTION);
  // The answer has been read completely by now, so closing the connection does not touch
  // `response`.
  if (!m_keyName.empty() && connection != nullptr && ::strcasecmp(connection, "close") == 0) {
    Disconnect();  // for the same reason: the next request's connection is made here
  }
  return response;
}

std::optional<PrinterView> IppPrinter::Printer() {
  ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, m_uri);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(kPrinterAttributes.size()), nullptr, kPrinterAttributes.data());
  ipp_t* response = Request(request);
  if (response == nullptr) {
    return std::nullopt;
  }
  PrinterView view;
  view.makeAndModel = Text(response, "printer-make-and-model");
  view.state = Integer(response, "printer-state");
  if (ipp_attribute_t* reasons = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(reasons); ++i) {
      view.reasons.emplace_back(ippGetString(reasons, i, nullptr));
    }
  }
  // The strings libcups gave belong to the response. They were copied into `view`, so the response
  // can go only now.
  ippDelete(response);
  return view;
}

std::optional<supplies::PrinterLists> IppPrinter::Supplies() {
  ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, m_uri);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(kSupplyAttributes.size()), nullptr, kSupplyAttributes.data());
  ipp_t* response = Request(request);
  if (response == nullptr) {
    return std::nullopt;
  }
  // An attribute the printer leaves out gives an empty list, not a failure; nullopt is kept for a
  // printer that did not answer or refused.
  supplies::PrinterLists lists;
  lists.names = Texts(response, "marker-names");
  lists.colors = Texts(response, "marker-colors");
  lists.types = Texts(response, "marker-types");
  lists.levels = Integers(response, "marker-levels");
  lists.lows = Integers(response, "marker-low-levels");
  lists.highs = Integers(response, "marker-high-levels");
  lists.supply = Texts(response, "printer-supply");
  lists.supplyDescriptions = Texts(response, "printer-supply-description");
  ippDelete(response);
  return lists;
}

std::optional<std::vector<PrintJob>> IppPrinter::OpenJobs() {
  ipp_t* request = NewRequest(IPP_OP_GET_JOBS, m_uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(kJobAttributes.size()), nullptr, kJobAttributes.data());
  ipp_t* response = Request(request);
  if (response == nullptr) {
    return std::nullopt;
  }
  // An empty vector means the printer answered and has no open jobs, which callers can tell from
  // nullopt.
  std::vector<PrintJob> jobs;
  ipp_attribute_t* attribute = ippFirstAttribute(response);
  while (attribute != nullptr) {
    // JobFrom is entered only at a named attribute, so it consumes at least one and the loop moves
    // on. It stops at the separator, which belongs to no job group and is stepped over by the else
    // branch: attributes of job 7, a separator and attributes of job 8 give two jobs.
    if (ippGetGroupTag(attribute) == IPP_TAG_JOB && ippGetName(attribute) != nullptr) {
      jobs.push_back(JobFrom(response, attribute));
    } else {
      attribute = ippNextAttribute(response);
    }
  }
  ippDelete(response);
  return jobs;
}

std::optional<PrintJob> IppPrinter::Job(int id) {
  ipp_t* request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, m_uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(kJobAttributes.size()), nullptr, kJobAttributes.data());
  ipp_t* response = Request(request);
  if (response == nullptr) {
    return std::nullopt;
  }
  // Stays empty when the answer holds no job group, so nullopt can also come from a printer that
  // answered.
  std::optional<PrintJob> job;
  for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr && !job;
       attribute = ippNextAttribute(response)) {
    if (ippGetGroupTag(attribute) == IPP_TAG_JOB) {
      job = JobFrom(response, attribute);
    }
  }
  ippDelete(response);
  return job;
}

std::optional<int> IppPrinter::Subscribe() {
  ipp_t* request = NewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, m_uri);
  ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
  ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", static_cast<int>(kEvents.size()),
                nullptr, kEvents.data());
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", kLeaseSeconds);
  ipp_t* response = Request(request);
  if (response == nullptr) {
    // A refusal becomes 0 and silence nullopt, so that a caller can tell a printer without
    // subscriptions from one that is away.
    return m_refused ? std::optional<int>(0) : std::nullopt;
  }
  const int id = Integer(response, "notify-subscription-id");
  ippDelete(response);
  // Event numbers belong to one subscription. If 40 were left over from an earlier one, Changed
  // would ask from 41 on and pass over events 1 to 40 of the new one.
  m_lastEvent = 0;
  return id;
}

// libcups asks this when an answer is late: true waits on.
int IppPrinter::KeepWaiting(http_t*, void* self) {
  const IppPrinter* printer = static_cast<const IppPrinter*>(self);
  // The order matters: without a function there is nothing to call, and once the time is up the
  // caller's function is no longer asked.
  const bool waitOn = printer->m_keepWaiting != nullptr && std::chrono::steady_clock::now() < printer->m_waitEnd &&
                      (*printer->m_keepWaiting)();
  return waitOn ? 1 : 0;
}

Notice IppPrinter::Changed(int subscription, const std::function<bool()>& keepWaiting) {
  ipp_t* request = NewRequest(IPP_OP_GET_NOTIFICATIONS, m_uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", subscription);
  // Asks only for events after the last one seen: with m_lastEvent 4 it asks from 5, and an answer
  // with events 5 and 6 leaves m_lastEvent at 6 and gives kChanged.
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", m_lastEvent + 1);
  ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 1);
  // Connected before Request does it, because the longer wait has to be set on an existing
  // connection. The request has not been handed over yet, so it is deleted here.
  if (!Connect()) {
    ippDelete(request);
    return Notice::kNoAnswer;
  }
  // Points at the caller's function, which is only sure to live during this call; it is cleared
  // again below before any return.
  m_keepWaiting = &keepWaiting;
  m_waitEnd = std::chrono::steady_clock::now() + kMostWait;
  httpSetTimeout(m_http, 1.0, KeepWaiting, this);
  ipp_t* response = Request(request);
  // Request drops the connection after a failure, so there may be none left to give the usual
  // limit back to. On a kept one, later requests would otherwise run with the one-second limit and
  // KeepWaiting.
  if (m_http != nullptr) {
    httpSetTimeout(m_http, kAnswerLimitSeconds, nullptr, nullptr);
  }
  m_keepWaiting = nullptr;
  if (response == nullptr) {
    return m_refused ? Notice::kForgotten : Notice::kNoAnswer;
  }
  const int seen = m_lastEvent;
  for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr;
       attribute = ippNextAttribute(response)) {
    const char* name = ippGetName(attribute);
    // Only a number above the highest so far counts, so events the printer repeats change nothing,
    // and the order of the events in the answer does not matter.
    if (ippGetGroupTag(attribute) == IPP_TAG_EVENT_NOTIFICATION && name != nullptr &&
        std::string(name) == "notify-sequence-number" && ippGetInteger(attribute, 0) > m_lastEvent) {
      m_lastEvent = ippGetInteger(attribute, 0);
    }
  }
  ippDelete(response);
  return m_lastEvent != seen ? Notice::kChanged : Notice::kNothing;
}

void IppPrinter::Unsubscribe(int subscription) {
  ipp_t* request = NewRequest(IPP_OP_CANCEL_SUBSCRIPTION, m_uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", subscription);
  // The outcome is ignored: ippDelete accepts the null of a failed request, and a subscription
  // that was not cancelled ends with its lease.
  ippDelete(Request(request));
}

}  // namespace ippd
