// CMonitorWnd: the status server's one main window and the owner of nearly
// all its state (login, attached device, event registrations, timers,
// geometry, fonts, companion program paths). Its member functions live in the
// folder of the subsystem they belong to.
//
// Threads: the window and every member belong to the main thread. Job monitor
// threads touch only the status record (status/) under its own rules.
#pragma once

#include <cstdint>

#include "jobs/device_data.h"
#include "services/corsyn.h"
#include "services/framework.h"
#include "services/lanvo.h"
#include "services/vrn.h"
#include "res/resource_ids.h"

// Window messages of the main window (WM_ACTIVATE_MONITOR, which comes from
// another program, and WM_MANAGER_NEWFAX, which goes to one, are the
// framework's: framework/messages.h).
constexpr UINT WM_DEVICE_EVENT = 5000;
constexpr UINT WM_INBOX_EVENT = 5001;
constexpr UINT WM_FAILED_JOBS_EVENT = 5002;
constexpr UINT WM_SERVER_EVENT = 5003;
constexpr UINT WM_DEVICE_INFO_CLOSED = 5004;
constexpr UINT WM_SHUTDOWN_REQUEST = 5005;
constexpr UINT WM_TRAY_NOTIFY = 7003;
constexpr UINT WM_INBOX_ICON_NOTIFY = 7005;
constexpr UINT WM_FAILED_ICON_NOTIFY = 7006;
// Posted by a job monitor thread after it changed the status record: repaint,
// and start the one-shot notice timer named in wParam (0: none).
constexpr UINT WM_JOB_MONITOR_UPDATE = 5006;

// Timers of the main window.
constexpr UINT_PTR IDT_ANIMATION = 1;
constexpr UINT_PTR IDT_POLL = 2;
constexpr UINT_PTR IDT_FAX_FAILED = 3;
constexpr UINT_PTR IDT_PRINTER_BUSY = 4;
constexpr UINT kAnimationPeriodMs = 400;
constexpr UINT kPollPeriodMs = 1000;

// Commands of the system menu (the tray menu) and of the caption buttons;
// the right-button menu's commands are in res/resource_ids.h.
constexpr UINT ID_SYS_ALWAYS_ON_TOP = 7000;
constexpr UINT ID_SYS_GOTO_MANAGER = 7001;
constexpr UINT ID_SYS_RESTORE = 7002;
constexpr UINT ID_SYS_CONNECT_DEVICE = 7004;
constexpr UINT ID_SYS_DEVICE_INFO = 7008;
constexpr UINT ID_SYS_SUPPLIES = 7009;
constexpr UINT IDC_BTN_MANAGER = 301;
constexpr UINT IDC_BTN_MINIMIZE = 302;
constexpr UINT IDC_BTN_CLOSE = 303;

// Tray icon ids.
constexpr UINT ID_TRAYICON_MAIN = 1000;
constexpr UINT ID_TRAYICON_INBOX = 1001;
constexpr UINT ID_TRAYICON_FAILED = 1002;

// ShowMessageBox's answer when the window went away while the box was open.
constexpr int kBoxWindowGone = 0;

struct StatusFindings;
struct StatusFlags;

class CMonitorWnd : public CFrameWnd {
 public:
  // Builds the window and runs the whole start-up of the peripheral system.
  // Never reports failure: a failed start leaves m_bQuitPending set and the
  // window closes itself at the first timer tick.
  CMonitorWnd();
  ~CMonitorWnd() override;

  // ---- Application shell: start-up ----
  void ReadProgramPaths();
  void CreateFonts();
  // The window rectangle from the remembered position, the work area and the
  // screen size (placement rules of the start-up).
  CRect ComputeWindowRect();
  // The start-up chain; false when a step failed (already reported).
  BOOL RunStartupChain();
  // Message 50. The window may be gone when it returns (see ShowMessageBox).
  void ReportStartFailure();
  // Shows a message box with caption `captionId`, m_bMessageBoxUp set while
  // it is open. The end of the session can destroy the window while the box
  // is up (the shutdown runs inside the box's loop): then the answer is
  // kBoxWindowGone and the caller must not touch this object any more.
  int ShowMessageBox(const char* text, UINT captionId, UINT type);

  // ---- Application shell: close ----
  // The machine whose job server it is (Server Installed = 1) owns what all
  // desktops on that job server share: the shutdown state and the device's
  // conditions. A client machine's close ends its own session only.
  BOOL IsJobServerMachine() const { return m_bServerInstalled; }
  // The server machine writes its own run's shutdown state after a login:
  // 2 while a close it confirmed waits, otherwise 0. Nothing elsewhere.
  void ClaimShutdownState();
  void RequestClose();
  void OnCloseCommand();
  void BeginShutdown();
  void RemoveTrayIcons();
  void Shutdown();
  void OnClose();
  void OnEndSession(BOOL ending);
  LRESULT OnShutdownRequest(WPARAM wParam, LPARAM lParam);

  // ---- Service connection ----
  BOOL StartPrintingSystem();
  BOOL StartDeviceDriver();
  std::uint16_t ResolveServer();
  BOOL FindServerConnection(const char* name, char* ddsName, LVOHANDLE network);
  BOOL CheckServerDatabase();
  void LoginToServer();
  void LogoutFromServer();
  KSTATUS RegisterServerEvents(VRNID userId);
  void AttachDevice();
  LRESULT OnServerEvent(WPARAM wParam, LPARAM lParam);
  // A close this program confirmed and left waiting runs the shutdown once no
  // other application is connected; that destroys the window. Another
  // program's close, or a state another desktop wrote, is not this one's.
  void RunWaitingShutdown();
  void UnregisterEvents();
  // What a poll's status says about the job server, while logged in: one
  // that cannot be reached is shown as such at once (m_bServerAway), one
  // that stays silent once two polls in a row got no reply in time (about
  // 1.7 to 2.7 s of silence: one poll period and two round-trip limits); a
  // library busy with another thread's call changes nothing. Its
  // return is carried out (see OnServerAnswersAgain). The window may be gone
  // when it returns (the hardware notice of a refresh).
  void NotePollResult(KSTATUS status);
  void OnServerNotAnswering();
  // The client library has logged in again and restored the registrations:
  // the device driver attaches the device once more, and the device is
  // looked for and its status read afresh.
  void OnServerAnswersAgain();
  void OnConnectToDevice();
  void OnUpdateConnectToDevice(CCmdUI* item);

  // ---- Device status: event intake and timers ----
  void OnTimer(UINT_PTR timerId);
  LRESULT OnDeviceEvent(WPARAM wParam, LPARAM lParam);
  LRESULT OnInboxEvent(WPARAM wParam, LPARAM lParam);
  LRESULT OnDeviceInfoClosed(WPARAM wParam, LPARAM lParam);
  void RefreshStatus();
  // The refresh of a device event: dropped when a job monitor composed the
  // fax-failed notice while the device was read (its hold ends with a
  // refresh of its own).
  void RefreshStatusUnlessFaxFailedHeld();
  void UpdateTrayStatus();
  void AnimateFailedIcon();

  // ---- Device status: record, decision and texts ----
  // The record operations below that touch only the record are static, so
  // that job monitor threads may run them; all need the status lock held.
  static void ResetStatus();
  // Reads the device and decides its status (main thread, lock not held).
  StatusFindings ReadDeviceStatus();
  // Writes a decision into the record; starts or hands over the job monitor
  // of a job the device names. Main thread, lock held.
  void ApplyStatusFindings(const StatusFindings& findings);
  static void SetScanActivity(int subKind);
  static void SetPrintActivity(int subKind);
  static void SetFaxActivity(int subKind);
  // The refresh, from the device's findings on; `unlessFaxFailedHeld` as
  // for RefreshStatusUnlessFaxFailedHeld.
  void RefreshStatusWith(const StatusFindings& findings, bool unlessFaxFailedHeld);
  // Composes the status lines and starts the notice timer the composition
  // asks for. Main thread, lock held.
  void ComposeStatusText();
  // Composes the status lines only; returns the notice timer to start
  // (IDT_FAX_FAILED, IDT_PRINTER_BUSY or 0). Any thread, lock held.
  UINT_PTR ComposeStatusLines();
  // (Re)starts IDT_FAX_FAILED or IDT_PRINTER_BUSY for 5000 ms; any other id
  // does nothing. Main thread.
  void StartNoticeTimer(UINT_PTR timerId);

  // ---- Jobs and notifications ----
  void ReadDeviceIdentity();
  // Clears m_bAttached and closes the device information dialog.
  void MarkDeviceGone();
  void ClearDeviceConditions();
  // Main thread, status lock held (jobs/job_monitors.h).
  void StartJobMonitor(int kind, int subKind);
  LRESULT OnJobMonitorUpdate(WPARAM wParam, LPARAM lParam);
  void CheckInbox();
  void CheckFailedJobs();
  // Tray icons (main thread). Add and modify hand over the callback
  // message, the icon and the tip (cut to 63 characters; null: empty) and then
  // release the icon; they return the platform's result. A modify identical
  // to what was last handed for that icon is not passed on (the tray host is
  // not woken for nothing) and returns TRUE.
  BOOL AddTrayIcon(CWnd* owner, UINT iconId, UINT callbackMessage, HICON icon, const char* tip);
  BOOL ModifyTrayIcon(CWnd* owner, UINT iconId, UINT callbackMessage, HICON icon, const char* tip);
  BOOL DeleteTrayIcon(CWnd* owner, UINT iconId);
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnInboxIconNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnFailedIconNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnFailedJobsEvent(WPARAM wParam, LPARAM lParam);
  // Tells the desktop what each of the three tray icons is (its name, title,
  // kind and menu), before the first is added. Main thread.
  void DescribeTrayIcons();
  // The desktop notifications of the fax notices, the device unavailable and
  // the job server not answering: one per condition while it stands, shown
  // when it begins and withdrawn when it ends (each 400 ms tick); nothing
  // when the profile turns them off. Main thread.
  void UpdateDesktopNotices();
  void WithdrawDesktopNotices();
  // One desktop notification per supply when it becomes low (a waste
  // receptacle nearly full), withdrawn when it is no longer (replaced); told
  // once per device and supply, whatever jobs, logins and restarts follow
  // (the profile remembers it). Called when the supplies were read. Main
  // thread.
  void UpdateSupplyNotices();
  void GoToManager();
  void OnUpdateGoToManager(CCmdUI* item);
  void OpenInboxInManager();
  void OpenFaxManager();

  // ---- Status window: painting ----
  void ComputeLayout();
  void CreateButtons();
  void OnPaint();
  // Paints the caption strip and its title straight onto the window, in the
  // active (nonzero) or inactive caption colours.
  void DrawCaptionStrip(BOOL active);
  void DrawTextPanel();
  void DrawFrameLines();
  // Steps the status picture of the series the flags choose; the one-argument
  // form reads the flags itself. Main thread, status lock not held.
  void DrawStatusPicture(int frameCount);
  void DrawStatusPicture(int frameCount, const StatusFlags& flags);

  // ---- Status window: behaviour and menus ----
  // Remembers the window's left and top for the next start (right and bottom
  // are not used).
  void SaveWindowPosition(int left, int top, int right, int bottom);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void UpdateTopmostCheck(BOOL toggle);
  void ApplyZOrder();
  void MinimizeToTray();
  void RestoreWindow();
  void BuildSystemMenu();
  // The tray menu at the cursor (nonzero) or menu 100 beside the window (0).
  void ShowPopupMenu(BOOL fromTray);
  void OnAlwaysOnTop();
  void OnUpdateAlwaysOnTop(CCmdUI* item);
  void OnHelp();
  LRESULT OnActivateMonitor(WPARAM wParam, LPARAM lParam);
  void OnActivateApp(BOOL active, DWORD threadId);
  int OnMouseActivate(CWnd* topLevel, UINT hitTest, UINT message);
  void OnSysCommand(UINT id, LPARAM param);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  // Shift+F10 or the Menu key: the same menu 100 as the right click.
  void OnContextMenu(CWnd* window, CPoint point);
  LRESULT OnNcHitTest(CPoint point);
  void OnNcLButtonDown(UINT hitTest, CPoint point);
  void OnNcLButtonUp(UINT hitTest, CPoint point);
  BOOL OnQueryOpen();
  void OnShowWindow(BOOL show, UINT status);
  void OnDeviceInfo();
  void OnUpdateDeviceInfo(CCmdUI* item);
  // The Supplies view (ui/supplies_dlg.h); enabled while the attached device
  // has supplies.
  void OnSupplies();
  void OnUpdateSupplies(CCmdUI* item);

  DECLARE_MESSAGE_MAP()

  // Fields, in declaration order; start values are set by the constructor.
  CBitmapButton m_btnManager;
  CBitmapButton m_btnMinimize;
  CBitmapButton m_btnClose;
  int m_nDefaultLeft;
  int m_nDefaultTop;
  int m_nWidth;
  int m_nHeight;
  CRect m_rcClient;
  DWORD m_dwSavedStyle = 0;
  COLORREF m_crWindow = 0;
  COLORREF m_crWindowText = 0;
  COLORREF m_crCaption = 0;
  COLORREF m_crCaptionText = 0;
  CFont m_fontStatus;
  CFont m_fontCaption;
  char m_szOrlanWindow[256];
  char m_szOrlanPath[256];
  BOOL m_bAlwaysOnTop;
  BOOL m_bAppActive;
  BOOL m_bMinimized;
  BOOL m_bMainIconShown;
  BOOL m_bFailedIconShown;
  BOOL m_bInboxIconShown;
  BOOL m_bCaptionDrag;
  int m_nButtonWidth = 0;
  int m_nButtonHeight = 0;
  int m_nButtonGap = 0;
  int m_nButtonTop = 0;
  int m_nRightMargin = 0;
  int m_nButtonsRight = 0;
  int m_nBodyLeft = 0;
  int m_nBodyTop = 0;
  int m_nBodyHeight = 0;
  BOOL m_bQuitPending;
  BOOL m_bLoginBusy;
  BOOL m_bLoggedIn;
  BOOL m_bMessageBoxUp;
  VRNID m_nDeviceId;
  VRNID m_hDeviceEvent;
  VRNID m_hServerEvent;
  VRNID m_hInboxEvent;
  VRNID m_hFailedJobsEvent;
  VRNID m_hUserLogin;
  BOOL m_bAttached;
  UINT_PTR m_nPollTimer;
  UINT_PTR m_nAnimationTimer;
  UINT_PTR m_nFaxFailedTimer;
  UINT_PTR m_nPrinterBusyTimer;
  std::uint16_t m_nServerMode;
  std::int32_t m_bServerInstalled;
  char m_szServerName[48];
  char m_szDdsName[48];
  char m_szOrlanExe[48];
  VRNID m_nInboxFolderId;
  VRNID m_nFailedJobsId;
  HWND m_hOrlanWnd;
  char m_szFaxManagerWindow[48];
  char m_szFaxManagerPath[48];
  char m_szFaxManagerExe[48];
  std::int32_t m_nDeviceModel = 0;
  char m_szDeviceName[22];
  VRNID m_nScanJobId;
  VRNID m_nPrintJobId;
  VRNID m_nFaxJobId;
  BOOL m_bAppsConnected;
  BOOL m_bFailedFaxAlert;
  VRNID m_nUserId = 0;
  char m_szPhoneNumber[64] = {};
  DevicePortInfo m_devicePort = {};
  // A job monitor composed the fax-failed notice and its posted update has
  // not yet started the hold: device events are held off meanwhile, since the
  // poll may deliver the job's end first. Status lock.
  BOOL m_bFaxFailedHoldAsked = FALSE;
  // The job server did not answer the last poll; the status says so until a
  // poll succeeds again.
  BOOL m_bServerAway = FALSE;
  // Polls in a row that got no reply in time (NotePollResult), and answered
  // polls since the server's return that found no device (OnServerAnswersAgain).
  int m_nSilentPolls = 0;
  int m_nPollsAwaitingDevice = 0;
  // Desktop notifications are on (profile); which of them stand, one bit
  // each in the order of their table.
  BOOL m_bDesktopNotices = TRUE;
  UINT m_nNoticesStanding = 0;
  // The device's supplies as last read (none while it is not attached), and
  // which supplies' notices stand, one bit per supply.
  DeviceSupplies m_supplies = {};
  UINT m_nSupplyNoticesStanding = 0;
};
