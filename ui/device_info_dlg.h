// The device information dialog: which model the system is attached to and
// on which parallel port. Modeless, at most one at a time (g_pDeviceInfoDlg),
// showing the values of the moment it was opened. Main thread.
#pragma once

#include <cstdint>

#include "services/framework.h"
#include "services/vrn.h"

class CMonitorWnd;

class CDeviceInfoDlg : public CDialog {
 public:
  // `parent` is the main window; it hears WM_DEVICE_INFO_CLOSED when OK
  // closes the dialog. The object deletes itself once its window is gone.
  explicit CDeviceInfoDlg(CMonitorWnd* parent);
  ~CDeviceInfoDlg() override;

  // The model's name; a code outside the table leaves `text` as it was.
  static void ModelText(std::int32_t code, CString& text);
  // "LPTn: (mode)" for a parallel port with a known number and mode: 1, and
  // `text` holds it; otherwise 0 and `text` is unchanged.
  static BOOL PortText(const DevicePortInfo& port, CString& text);

  DECLARE_MESSAGE_MAP()

  void DoDataExchange(CDataExchange* exchange) override;
  void PostNcDestroy() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  // OK is the only way out: Escape and other cancel requests do nothing.
  void OnCancel() override;

  CString m_strPort;
  CString m_strModel;
  std::int32_t m_nModel = 0;
  DevicePortInfo m_portInfo = {};
  CMonitorWnd* m_pMonitorWnd;
};
