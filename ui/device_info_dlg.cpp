// The device information dialog and the main window's command that opens it.
#include "ui/device_info_dlg.h"

#include <cstring>
#include <new>

#include "app/monitor_wnd.h"
#include "jobs/device_data.h"
#include "services/wndaid.h"
#include "ui/window_state.h"

namespace {

constexpr std::uint32_t kParallelPort = 1;

struct ModelName {
  std::int32_t nCode;
  UINT nText;
};
constexpr ModelName kModelNames[] = {
    {0, IDS_MODEL_NOT_CONNECTED}, {1, IDS_MODEL_UNKNOWN}, {10, IDS_MODEL_QR},
    {11, IDS_MODEL_R200},         {12, IDS_MODEL_R250},   {13, IDS_MODEL_R150},
};

// Text of a value numbered 1..3, or 0 when it is outside.
UINT TextOfOneToThree(std::uint32_t value, UINT firstText) {
  return (value >= 1 && value <= 3) ? firstText + (value - 1) : 0;
}

}  // namespace

const MessageMap& CDeviceInfoDlg::ClassMessageMap() {
  static const MessageMap map(&CDialog::ClassMessageMap(), {});
  return map;
}

CDeviceInfoDlg::CDeviceInfoDlg(CMonitorWnd* parent) : CDialog(IDD_DEVICE_INFO, parent), m_pMonitorWnd(parent) {}

CDeviceInfoDlg::~CDeviceInfoDlg() = default;

void CDeviceInfoDlg::ModelText(std::int32_t code, CString& text) {
  for (const ModelName& model : kModelNames) {
    if (model.nCode == code) {
      text.LoadString(model.nText);
      return;
    }
  }
}

BOOL CDeviceInfoDlg::PortText(const DevicePortInfo& port, CString& text) {
  if (port.nConnection != kParallelPort) return FALSE;
  const UINT portName = TextOfOneToThree(port.nPort, IDS_PORT_LPT1);
  const UINT modeName = TextOfOneToThree(port.nMode, IDS_PORT_MODE_STANDARD);
  if (portName == 0 || modeName == 0) return FALSE;
  CString name;
  CString mode;
  name.LoadString(portName);
  mode.LoadString(modeName);
  text = name + CString(" ") + mode;
  return TRUE;
}

void CDeviceInfoDlg::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  DDX_Text(exchange, IDC_DEVICE_PORT, m_strPort);
  DDX_Text(exchange, IDC_DEVICE_MODEL, m_strModel);
}

// A port that cannot be told blanks its label too.
BOOL CDeviceInfoDlg::OnInitDialog() {
  ModelText(m_nModel, m_strModel);
  if (PortText(m_portInfo, m_strPort)) {
    SetDlgItemText(IDC_DEVICE_PORT, m_strPort);
  } else {
    SetDlgItemText(IDC_PORT_LABEL, "");
    m_strPort = "";
  }
  CDialog::OnInitDialog();
  UICenterWindow(GetSafeHwnd());
  return TRUE;
}

void CDeviceInfoDlg::OnOK() {
  if (m_pMonitorWnd) m_pMonitorWnd->PostMessage(WM_DEVICE_INFO_CLOSED, 0, 0);
  DestroyWindow();
}

void CDeviceInfoDlg::OnCancel() {}

// Also when the main window is destroyed with the dialog still open: the
// process-wide pointer must not outlive the object.
void CDeviceInfoDlg::PostNcDestroy() {
  if (g_pDeviceInfoDlg == this) g_pDeviceInfoDlg = nullptr;
  delete this;
}

// A model that cannot be read does nothing, not even bring an open dialog
// forward; an open dialog keeps the texts it was opened with.
void CMonitorWnd::OnDeviceInfo() {
  if (!KSTATUS_OK(ReadDeviceItem(m_nDeviceId, DD_MODEL, 0, &m_nDeviceModel))) return;
  if (g_pDeviceInfoDlg != nullptr) {
    g_pDeviceInfoDlg->ShowWindow(SW_SHOWNORMAL);
    g_pDeviceInfoDlg->SetForegroundWindow();
    return;
  }
  auto* dialog = new (std::nothrow) CDeviceInfoDlg(this);
  if (dialog == nullptr) return;
  g_pDeviceInfoDlg = dialog;
  dialog->m_nModel = m_nDeviceModel;
  std::memcpy(&dialog->m_portInfo, &m_devicePort, sizeof dialog->m_portInfo);
  // A dialog whose window came and went already deleted itself (and cleared
  // the pointer); one that never had a window is deleted here.
  if (!dialog->Create(IDD_DEVICE_INFO, this) && g_pDeviceInfoDlg == dialog) {
    delete dialog;
    g_pDeviceInfoDlg = nullptr;
  }
}

void CMonitorWnd::OnUpdateDeviceInfo(CCmdUI* item) { item->Enable(m_bAttached); }
