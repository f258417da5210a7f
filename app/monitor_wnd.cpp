// Construction of the main window: fields, companion program paths, fonts,
// placement, window creation, timers and the start-up chain with its one
// failure message.
#include "app/monitor_wnd.h"

#include <cstdlib>
#include <cstring>

#include "app/bounded_text.h"
#include "app/monitor_app.h"
#include "res/resource_ids.h"
#include "status/status_record.h"
#include "ui/window_state.h"

namespace {

// Profile sections read while the window is constructed: setup and Common feed ReadProgramPaths,
// Fonts feeds CreateFonts, Monitor Position feeds ComputeWindowRect, and the last two are read in
// the constructor itself.
constexpr const char* kSectionSetup = "setup";
constexpr const char* kSectionCommon = "Common";
constexpr const char* kSectionFonts = "Fonts";
constexpr const char* kSectionPosition = "Monitor Position";
constexpr const char* kSectionNetwork = "Kestravon Network Services";
constexpr const char* kSectionNotifications = "Notifications";

// Decimal value of a remembered coordinate: leading blanks and a sign are
// accepted, the conversion stops at the first non-digit ("812.." is 812, text
// without digits is 0).
int DecimalValue(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

// Binds messages and commands to the handlers, with CFrameWnd's map as the parent. A command
// offered in several places has one id per place, so a new handler for such a command must be
// entered under each of them: GoToManager, for instance, is bound under the right-button menu,
// system menu and caption button ids.
const MessageMap& CMonitorWnd::ClassMessageMap() {
  using M = MessageMapOf<CMonitorWnd>;
  // Built at the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const MessageMap map(
      &CFrameWnd::ClassMessageMap(),
      {
          M::OnTimer(&CMonitorWnd::OnTimer),
          M::OnPaint(&CMonitorWnd::OnPaint),
          M::OnActivateApp(&CMonitorWnd::OnActivateApp),
          M::OnMouseActivate(&CMonitorWnd::OnMouseActivate),
          M::OnSysCommand(&CMonitorWnd::OnSysCommand),
          M::OnGetMinMaxInfo(&CMonitorWnd::OnGetMinMaxInfo),
          M::OnRButtonDown(&CMonitorWnd::OnRButtonDown),
          M::OnRButtonUp(&CMonitorWnd::OnRButtonUp),
          M::OnContextMenu(&CMonitorWnd::OnContextMenu),
          M::OnNcHitTest(&CMonitorWnd::OnNcHitTest),
          M::OnNcLButtonDown(&CMonitorWnd::OnNcLButtonDown),
          M::OnNcLButtonUp(&CMonitorWnd::OnNcLButtonUp),
          M::OnQueryOpen(&CMonitorWnd::OnQueryOpen),
          M::OnShowWindow(&CMonitorWnd::OnShowWindow),
          M::OnClose(&CMonitorWnd::OnClose),
          M::OnEndSession(&CMonitorWnd::OnEndSession),
          M::OnCommand(ID_GOTO_MANAGER, &CMonitorWnd::GoToManager),
          M::OnUpdateCommand(ID_GOTO_MANAGER, &CMonitorWnd::OnUpdateGoToManager),
          M::OnCommand(ID_SYS_GOTO_MANAGER, &CMonitorWnd::GoToManager),
          M::OnUpdateCommand(ID_SYS_GOTO_MANAGER, &CMonitorWnd::OnUpdateGoToManager),
          M::OnCommand(IDC_BTN_MANAGER, &CMonitorWnd::GoToManager),
          M::OnCommand(ID_ALWAYS_ON_TOP, &CMonitorWnd::OnAlwaysOnTop),
          M::OnUpdateCommand(ID_ALWAYS_ON_TOP, &CMonitorWnd::OnUpdateAlwaysOnTop),
          M::OnCommand(ID_SYS_ALWAYS_ON_TOP, &CMonitorWnd::OnAlwaysOnTop),
          M::OnUpdateCommand(ID_SYS_ALWAYS_ON_TOP, &CMonitorWnd::OnUpdateAlwaysOnTop),
          M::OnCommand(ID_MINIMIZE, &CMonitorWnd::MinimizeToTray),
          M::OnCommand(IDC_BTN_MINIMIZE, &CMonitorWnd::MinimizeToTray),
          M::OnCommand(ID_CLOSE_MONITOR, &CMonitorWnd::OnCloseCommand),
          M::OnCommand(IDC_BTN_CLOSE, &CMonitorWnd::RequestClose),
          M::OnCommand(ID_CONNECT_DEVICE, &CMonitorWnd::OnConnectToDevice),
          M::OnUpdateCommand(ID_CONNECT_DEVICE, &CMonitorWnd::OnUpdateConnectToDevice),
          M::OnCommand(ID_SYS_CONNECT_DEVICE, &CMonitorWnd::OnConnectToDevice),
          M::OnUpdateCommand(ID_SYS_CONNECT_DEVICE, &CMonitorWnd::OnUpdateConnectToDevice),
          M::OnCommand(ID_DEVICE_INFO, &CMonitorWnd::OnDeviceInfo),
          M::OnUpdateCommand(ID_DEVICE_INFO, &CMonitorWnd::OnUpdateDeviceInfo),
          M::OnCommand(ID_SYS_DEVICE_INFO, &CMonitorWnd::OnDeviceInfo),
          M::OnUpdateCommand(ID_SYS_DEVICE_INFO, &CMonitorWnd::OnUpdateDeviceInfo),
          M::OnCommand(ID_SUPPLIES, &CMonitorWnd::OnSupplies),
          M::OnUpdateCommand(ID_SUPPLIES, &CMonitorWnd::OnUpdateSupplies),
          M::OnCommand(ID_SYS_SUPPLIES, &CMonitorWnd::OnSupplies),
          M::OnUpdateCommand(ID_SYS_SUPPLIES, &CMonitorWnd::OnUpdateSupplies),
          M::OnCommand(ID_HELP, &CMonitorWnd::OnHelp),
          M::OnMessage(WM_DEVICE_EVENT, &CMonitorWnd::OnDeviceEvent),
          M::OnMessage(WM_INBOX_EVENT, &CMonitorWnd::OnInboxEvent),
          M::OnMessage(WM_FAILED_JOBS_EVENT, &CMonitorWnd::OnFailedJobsEvent),
          M::OnMessage(WM_SERVER_EVENT, &CMonitorWnd::OnServerEvent),
          M::OnMessage(WM_DEVICE_INFO_CLOSED, &CMonitorWnd::OnDeviceInfoClosed),
          M::OnMessage(WM_SHUTDOWN_REQUEST, &CMonitorWnd::OnShutdownRequest),
          M::OnMessage(WM_TRAY_NOTIFY, &CMonitorWnd::OnTrayNotify),
          M::OnMessage(WM_INBOX_ICON_NOTIFY, &CMonitorWnd::OnInboxIconNotify),
          M::OnMessage(WM_FAILED_ICON_NOTIFY, &CMonitorWnd::OnFailedIconNotify),
          M::OnMessage(WM_ACTIVATE_MONITOR, &CMonitorWnd::OnActivateMonitor),
          M::OnMessage(WM_JOB_MONITOR_UPDATE, &CMonitorWnd::OnJobMonitorUpdate),
      });
  return map;
}

// The order of the body matters: profile values and the rectangle come first, then the window,
// then its first painting, then the timers, and last the start-up chain, which needs all of them.
// The width and height set here are used by ComputeWindowRect before any window exists.
CMonitorWnd::CMonitorWnd()
    : m_nDefaultLeft(100),
      m_nDefaultTop(100),
      m_nWidth(280),
      m_nHeight(50),
      m_bAlwaysOnTop(FALSE),
      m_bAppActive(TRUE),
      m_bMinimized(FALSE),
      m_bMainIconShown(FALSE),
      m_bFailedIconShown(FALSE),
      m_bInboxIconShown(FALSE),
      m_bCaptionDrag(FALSE),
      m_bQuitPending(FALSE),
      m_bLoginBusy(FALSE),
      m_bLoggedIn(FALSE),
      m_bMessageBoxUp(FALSE),
      m_nDeviceId(0),
      m_hDeviceEvent(0),
      m_hServerEvent(0),
      m_hInboxEvent(0),
      m_hFailedJobsEvent(0),
      m_hUserLogin(0),
      m_bAttached(FALSE),
      m_nPollTimer(0),
      m_nAnimationTimer(0),
      m_nFaxFailedTimer(0),
      m_nPrinterBusyTimer(0),
      m_nServerMode(0),
      m_bServerInstalled(0),
      m_nInboxFolderId(0),
      m_nFailedJobsId(0),
      m_hOrlanWnd(0),
      m_nScanJobId(0),
      m_nPrintJobId(0),
      m_nFaxJobId(0),
      m_bAppsConnected(FALSE),
      m_bFailedFaxAlert(FALSE) {
  m_szServerName[0] = '\0';
  // Nine characters and the NUL fit easily in the 48-byte field, so the result need not be looked
  // at.
  CopyBounded(m_szDdsName, "Kestravon");
  std::memset(m_szDeviceName, 0, sizeof m_szDeviceName);

  ReadProgramPaths();
  CreateFonts();
  const CRect rect = ComputeWindowRect();

  CString title;
  title.LoadString(IDS_MONITOR_TITLE);
  // WS_POPUP brings no system caption; DrawCaptionStrip paints one instead. WS_VISIBLE is not
  // given either: InitInstance calls ShowWindow once this constructor has returned.
  Create(nullptr, title, WS_POPUP | WS_SYSMENU, rect, nullptr, nullptr, 0);
  // A tool window (no taskbar button) with a dialog frame and no sunken client edge.
  ModifyStyleEx(WS_EX_DLGMODALFRAME, WS_EX_TOOLWINDOW);
  // The arguments are the styles to remove, then those to add. The dialog frame taken away by the
  // call above is therefore put back here, and swapping the two calls would leave the window
  // without it.
  ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_DLGMODALFRAME);

  ComputeLayout();
  g_strStatusLine1.LoadString(IDS_INITIALIZING);
  // Called directly rather than left to a paint message, because the whole start-up chain still
  // runs inside this constructor before control returns to the message loop.
  OnPaint();
  CreateButtons();
  // SWP_NOACTIVATE leaves the keyboard focus with the program the user is working in.
  SetWindowPos(&CWnd::wndTopMost, rect.left, rect.top, m_nWidth, m_nHeight, SWP_NOACTIVATE);

  // Both timers start before the chain, because a failed start only sets m_bQuitPending and relies
  // on a timer tick to close the window. Started after the early return below, they would never
  // run in that case.
  m_nAnimationTimer = SetTimer(IDT_ANIMATION, kAnimationPeriodMs);
  m_nPollTimer = SetTimer(IDT_POLL, kPollPeriodMs);

  // Must be read before RunStartupChain, which starts the printing system only when this is
  // nonzero. Only the low 16 bits count: 65536 is taken as 0, and -1 becomes 65535, which is
  // nonzero.
  m_bServerInstalled = LOWORD(static_cast<std::uint32_t>(ReadProfileInt(kSectionNetwork, "Server Installed", 0)));
  // A missing key means on; any nonzero value is stored as TRUE.
  m_bDesktopNotices = ReadProfileInt(kSectionNotifications, "Desktop Notifications", 1) != 0 ? TRUE : FALSE;

  // After a failure no member may be touched, since the window may have been destroyed while the
  // message box was open. The tray icon is then not added and g_bInitializing is not cleared here.
  if (!RunStartupChain()) return;

  const char* commandLine = AfxGetApp() ? AfxGetApp()->m_lpCmdLine : "";
  // The same first-letter test as in InitInstance, which picks SW_HIDE for it, so the two must be
  // changed together.
  if (commandLine && commandLine[0] == 'I') MinimizeToTray();
  BuildSystemMenu();
  DescribeTrayIcons();
  g_hTrayIcon = LoadIconResource(g_nTrayIconId);
  AddTrayIcon(this, ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, g_hTrayIcon, nullptr);
  g_bInitializing = FALSE;
}

CMonitorWnd::~CMonitorWnd() {
  // Only the fonts are released explicitly. Timers, event registrations and the login are not
  // ended here; that belongs to the close path.
  m_fontStatus.DeleteObject();
  m_fontCaption.DeleteObject();
}

// Each step runs only when every step before it succeeded; any failure is
// reported once with the same message.
BOOL CMonitorWnd::RunStartupChain() {
  // A client machine skips this step and goes straight to finding the server.
  if (m_bServerInstalled && !StartPrintingSystem()) {
    ReportStartFailure();
    return FALSE;
  }
  // The two results read in opposite ways: ResolveServer returns 0 for success,
  // CheckServerDatabase nonzero. The database is not checked when no server was resolved.
  if (ResolveServer() != 0 || !CheckServerDatabase()) {
    ReportStartFailure();
    return FALSE;
  }
  LoginToServer();
  // Done before the driver starts, so it also happens when that step fails. RequestClose ignores a
  // close while the stored state is anything but running, so a value left by an earlier run would
  // otherwise block closing.
  if (m_bLoggedIn) ClaimShutdownState();
  if (!m_bLoggedIn || !StartDeviceDriver()) {
    ReportStartFailure();
    return FALSE;
  }
  // A registration that did not happen leaves its handle 0; the start goes on.
  RegisterServerEvents(m_nUserId);
  return TRUE;
}

void CMonitorWnd::ReportStartFailure() {
  // Set before the box opens: the box runs its own message loop, and the window may be gone when
  // it returns, too late to write a member.
  m_bQuitPending = TRUE;
  CString text;
  text.LoadString(IDS_START_FAILED);
  ShowMessageBox(text, IDS_MESSAGE_CAPTION, MB_OK);
}

int CMonitorWnd::ShowMessageBox(const char* text, UINT captionId, UINT type) {
  CString caption;
  caption.LoadString(captionId);
  // Kept in a local because the check after the box must not read this object, which may no longer
  // exist.
  const HWND hwnd = GetSafeHwnd();
  m_bMessageBoxUp = TRUE;
  const int answer = MessageBox(text, caption, type);
  // Tested before the flag is cleared, since clearing it writes to this object.
  if (!::IsWindow(hwnd)) return kBoxWindowGone;
  m_bMessageBoxUp = FALSE;
  return answer;
}

// A command line that does not fit its field is left empty rather than cut:
// a cut path could name a different program, an empty one only fails to start
// (and that failure is reported with the program's name).
void CMonitorWnd::ReadProgramPaths() {
  std::memset(m_szOrlanWindow, 0, sizeof m_szOrlanWindow);
  std::memset(m_szOrlanExe, 0, sizeof m_szOrlanExe);
  ReadProfileStr(kSectionSetup, "OrlanWindow", m_szOrlanWindow, sizeof m_szOrlanWindow, "");
  ReadProfileStr(kSectionCommon, "Root Directory", m_szOrlanPath, sizeof m_szOrlanPath, "\\kestr");
  ReadProfileStr(kSectionCommon, "Orlan", m_szOrlanExe, sizeof m_szOrlanExe, "orlan98");

  // With the defaults the root "\kestr" becomes "\kestr\", and the finished paths are
  // "\kestr\orlan98" and "\kestr\telvox".
  const bool rootFits = AppendWhole(m_szOrlanPath, "\\");
  m_szFaxManagerPath[0] = '\0';
  // The root has to be copied before the next statement, which appends the program name to
  // m_szOrlanPath or empties it.
  const bool faxRootFits = rootFits && CopyBounded(m_szFaxManagerPath, m_szOrlanPath);
  if (!rootFits || !AppendWhole(m_szOrlanPath, m_szOrlanExe)) m_szOrlanPath[0] = '\0';

  std::memset(m_szFaxManagerWindow, 0, sizeof m_szFaxManagerWindow);
  std::memset(m_szFaxManagerExe, 0, sizeof m_szFaxManagerExe);
  ReadProfileStr(kSectionSetup, "FaxManagerWindow", m_szFaxManagerWindow, sizeof m_szFaxManagerWindow, "");
  ReadProfileStr(kSectionCommon, "FaxManager", m_szFaxManagerExe, sizeof m_szFaxManagerExe, "telvox");
  // The fax manager's field holds 48 bytes against 256 for the other path, so it can end up empty
  // alone. A root of 45 characters takes 46 with its backslash, leaving room for one more
  // character: "telvox" does not fit, while "orlan98" still does in the larger field. Emptying
  // also removes a root that CopyBounded had cut.
  if (!faxRootFits || !AppendWhole(m_szFaxManagerPath, m_szFaxManagerExe)) m_szFaxManagerPath[0] = '\0';
}

void CMonitorWnd::CreateFonts() {
  // Both fonts share this face and the height of 12; they differ only in width (5 against 6) and
  // weight.
  char faceName[40];
  ReadProfileStr(kSectionFonts, "Monitor FontName", faceName, sizeof faceName, "Arial");
  // A face that cannot be made is not reported: the platform's matching picks one.
  m_fontStatus.CreateFont(12, 5, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, faceName);
  m_fontCaption.CreateFont(12, 6, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, faceName);
}

// The remembered position when both keys hold text, else the bottom-right
// corner of the work area; each coordinate that would put the window's middle
// off the screen is replaced by its default on its own.
CRect CMonitorWnd::ComputeWindowRect() {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  char leftText[128];
  char topText[128];
  ReadProfileStr(kSectionPosition, "Monitor RectLeft", leftText, sizeof leftText, "");
  ReadProfileStr(kSectionPosition, "Monitor RectTop", topText, sizeof topText, "");

  int left;
  int top;
  // One remembered coordinate without the other is ignored, so the window is never placed from a
  // mix of remembered and computed values.
  if (leftText[0] != '\0' && topText[0] != '\0') {
    left = DecimalValue(leftText);
    top = DecimalValue(topText);
  } else {
    const CRect workArea = GetWorkArea();
    // For a work area ending at 1920 by 1040, the 280 by 50 window goes to left 1640, top 990.
    left = workArea.right - m_nWidth;
    top = workArea.bottom - m_nHeight;
  }
  // On a screen 1920 wide, half the width is 140, so a left of 1780 is kept and 1781 becomes 100.
  // Any negative value is replaced as well, even -1. Dividing by 2.0 keeps the half pixel should
  // the width become odd.
  if (left < 0 || left + m_nWidth / 2.0 > screenWidth) left = m_nDefaultLeft;
  if (top < 0 || top + m_nHeight / 2.0 > screenHeight) top = m_nDefaultTop;
  // Right and bottom come from the fixed size, so only the position is ever remembered.
  return CRect(left, top, left + m_nWidth, top + m_nHeight);
}
