// The utility library's server selection dialog: a modal framework dialog
// listing the known servers ("host (DDS)"), one of them marked; Previous and
// Next move the mark, OK takes it, Cancel takes none. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/wnd.h"
#include "vrn/testing.h"

namespace vrn {

class CServerSelectDlg : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  // `servers` must not be empty; `selected` is the entry marked at first.
  CServerSelectDlg(std::vector<std::string> servers, int selected);

  // Runs the dialog; the chosen index, or nullopt when it was cancelled.
  std::optional<int> Choose();

  BOOL OnInitDialog() override;

 private:
  void OnPrevious();
  void OnNext();
  void OnTimer(UINT_PTR id);
  void ShowList();
  std::string ListText() const;
  void Answer(int index);

  std::vector<std::string> m_servers;
  int m_nSelected;
};

// The responder of vrntest::SetServerDialogResponder (empty when none).
vrntest::ServerDialogResponder& ServerDialogResponder();

}  // namespace vrn
