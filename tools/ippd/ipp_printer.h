// One IPP printer (or CUPS queue) watched through libcups: its identity and
// conditions, the jobs it works on, the end of a job, and its notifications
// of changes where it takes a subscription. Every call is one
// blocking request on one kept-alive connection, so never more than one
// request is in flight. A printer that does not answer (refused, timed out,
// an IPP error) gives nullopt and the connection is made anew next time.
// An ipps:// printer is taken only with the key recorded for it
// (printer_key.h), checked on each connection made here before anything is
// sent. A connection the printer closed is made anew here too, but libcups
// may still connect anew by itself (a write that failed), so the key is
// checked again after each answer: one from another key is thrown away and
// counts as not answering. Owned by the bridge's one thread.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "supplies/supplies.h"

namespace ippd {

struct PrinterView {
  std::string makeAndModel;
  std::vector<std::string> reasons;  // printer-state-reasons as given
  int state = 3;                     // printer-state: 3 idle, 4 processing, 5 stopped
};

struct PrintJob {
  int id = 0;
  std::string name;
  int state = 0;      // job-state
  int total = 0;      // job-impressions, else job-pages; 0 unknown
  int completed = 0;  // job-impressions-completed, else job-pages-completed
};

// What Get-Notifications tells: nothing new, a change, a subscription that
// the printer no longer knows (it restarted, or the lease ran out), or no
// answer (the printer is away, or kept the answer longer than asked).
enum class Notice { kNothing, kChanged, kForgotten, kNoAnswer };

class IppPrinter {
 public:
  // `uri` is ipp://HOST[:PORT]/PATH or ipps://...; std::invalid_argument with
  // a sentence for anything else.
  explicit IppPrinter(const std::string& uri);
  ~IppPrinter();
  IppPrinter(const IppPrinter&) = delete;
  IppPrinter& operator=(const IppPrinter&) = delete;

  // Get-Printer-Attributes.
  std::optional<PrinterView> Printer();
  // Get-Printer-Attributes for the supplies: the marker lists and
  // printer-supply with its descriptions, as given, each list cut to
  // kMostValues values and each text to kMostTextBytes bytes.
  std::optional<supplies::PrinterLists> Supplies();
  static constexpr int kMostValues = 64;
  static constexpr std::size_t kMostTextBytes = 1023;
  // Get-Jobs for the jobs not completed, oldest first.
  std::optional<std::vector<PrintJob>> OpenJobs();
  // Get-Job-Attributes of one job.
  std::optional<PrintJob> Job(int id);

  // Create-Printer-Subscription for the changes of the printer and its jobs,
  // collected with Changed: the subscription's id; 0 when the printer
  // refuses subscriptions.
  std::optional<int> Subscribe();
  // Get-Notifications of the subscription, waiting for them where the
  // printer can, for at most 10 s and as long as `keepWaiting` says (asked
  // about once a second): whether anything changed since the last call. A
  // printer that keeps the answer longer counts as not answering, so that
  // one gone without a word is found out.
  Notice Changed(int subscription, const std::function<bool()>& keepWaiting);
  // Cancel-Subscription, so that a printer does not keep it for nobody.
  void Unsubscribe(int subscription);

  // Why the printer's last connection was not taken (its key is not the
  // one recorded), in one sentence; empty while it is taken.
  const std::string& Refusal() const { return m_refusal; }
  // What was recorded at the printer's first connection, once; empty after.
  std::string TakeRecorded();

 private:
  bool Connect();
  bool AcceptPeer();
  void Disconnect();
  ipp_t* Request(ipp_t* request);
  static int KeepWaiting(http_t* http, void* self);

  std::string m_uri;
  std::string m_host;
  int m_port = 631;
  http_encryption_t m_encryption = HTTP_ENCRYPTION_IF_REQUESTED;
  std::string m_keyName;      // "host:port" in the known-printers file (ipps://)
  std::string m_keyFile;
  std::string m_fingerprint;  // the key taken on this connection
  std::string m_refusal;
  std::string m_recorded;
  http_t* m_http = nullptr;
  bool m_refused = false;  // the last request was answered with an error
  int m_lastEvent = 0;     // notify-sequence-number of the last event seen
  const std::function<bool()>* m_keepWaiting = nullptr;
  std::chrono::steady_clock::time_point m_waitEnd;
};

}  // namespace ippd
