// One IPP printer (or CUPS queue) watched through libcups: its identity and
// conditions, the jobs it works on, and the end of a job. Every call is one
// blocking request on one kept-alive connection, so never more than one
// request is in flight. A printer that does not answer (refused, timed out,
// an IPP error) gives nullopt and the connection is made anew next time.
// Owned by the bridge's one thread.
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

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
  // Get-Jobs for the jobs not completed, oldest first.
  std::optional<std::vector<PrintJob>> OpenJobs();
  // Get-Job-Attributes of one job.
  std::optional<PrintJob> Job(int id);

 private:
  ipp_t* Request(ipp_t* request);

  std::string m_uri;
  std::string m_host;
  int m_port = 631;
  http_encryption_t m_encryption = HTTP_ENCRYPTION_IF_REQUESTED;
  http_t* m_http = nullptr;
};

}  // namespace ippd
