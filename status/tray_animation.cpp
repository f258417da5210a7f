// The tray icons' side of the 400 ms animation tick: the main icon's picture
// sequence and tip chosen from the status record, and the failed-fax icon's
// blinking. Main thread.
#include "status/tray_animation.h"

#include <mutex>

#include "app/monitor_wnd.h"
#include "status/status_flags.h"
#include "status/status_record.h"

UINT g_nFailedIconId = 0;
HICON g_hFailedIcon = 0;
HICON g_hInboxIcon = 0;

namespace {

constexpr int kMaxFrames = 7;

// The main icon's sequences. Every row that applies overrides the rows before
// it, so the LAST one wins: Warning beats Attention, and both beat every
// activity. The frame shown is the tick counter mod `frames`.
struct TrayRule {
  bool (*applies)(const StatusFlags&);
  int frames;
  UINT icons[kMaxFrames];
};
constexpr TrayRule kTrayRules[] = {
    {[](const StatusFlags& f) { return f.bIdle && !f.bNewFax; }, 1, {110}},
    {[](const StatusFlags& f) { return f.bIdle && f.bNewFax; }, 2, {215, 216}},
    {[](const StatusFlags& f) { return f.bDownloading; }, 1, {110}},
    {[](const StatusFlags& f) { return f.Scanning(); }, 7, {125, 144, 176, 177, 178, 179, 180}},
    {[](const StatusFlags& f) { return f.Printing(); }, 7, {181, 182, 183, 184, 185, 186, 187}},
    {[](const StatusFlags& f) { return f.bSending; }, 7, {167, 168, 169, 170, 171, 172, 173}},
    {[](const StatusFlags& f) { return f.bReceiving; }, 7, {191, 192, 193, 194, 195, 196, 197}},
    {[](const StatusFlags& f) { return f.bPhoning; }, 1, {110}},
    {[](const StatusFlags& f) { return f.bAttention; }, 2, {145, 189}},
    {[](const StatusFlags& f) { return f.bWarning; }, 2, {190, 189}},
};

// The still states: at rest without new faxes, and downloading. There the
// picture is loaded only when the record asks for it (g_bReloadIcon, set by
// every refresh), whichever sequence chose it, so the icon stands still even
// while a job monitor still records the job the refresh found ended; in
// every other state the picture is loaded on every tick.
bool StillState(const StatusFlags& f) { return (f.bIdle && !f.bNewFax) || f.bDownloading; }

// The main icon's tip: the FIRST row that applies, so an activity beats a
// severity and Attention beats Warning. No row: an empty tip. A job server
// that does not answer is named in the tip, since it is why nothing else is.
struct TipRule {
  bool (*applies)(const StatusFlags&);
  UINT text;
  UINT more = 0;  // a second text after the first, 0: none
};
constexpr TipRule kTipRules[] = {
    {[](const StatusFlags& f) { return f.bIdle && f.bNewFax; }, IDS_NEW_FAX_IN_INBOX},
    {[](const StatusFlags& f) { return f.bIdle; }, IDS_IDLE},
    {[](const StatusFlags& f) { return f.bDownloading; }, IDS_DOWNLOADING},
    {[](const StatusFlags& f) { return f.Scanning(); }, IDS_SCANNING},
    {[](const StatusFlags& f) { return f.Printing(); }, IDS_PRINTING},
    {[](const StatusFlags& f) { return f.bSending; }, IDS_SENDING},
    {[](const StatusFlags& f) { return f.bReceiving; }, IDS_RECEIVING},
    {[](const StatusFlags& f) { return f.bPhoning; }, IDS_PHONING},
    {[](const StatusFlags& f) { return f.bWarning && f.nStatusCode == SC_SERVER_NOT_RESPONDING; }, IDS_WARNING,
     IDS_SERVER_NOT_RESPONDING},
    {[](const StatusFlags& f) { return f.bAttention; }, IDS_ATTENTION},
    {[](const StatusFlags& f) { return f.bWarning; }, IDS_WARNING},
};

constexpr int kFailedFrames = 2;
constexpr UINT kFailedIcons[kFailedFrames] = {IDI_FAX_FAILED, IDI_FAX_SPOOLING};

const TrayRule* ChooseTrayRule(const StatusFlags& flags) {
  const TrayRule* chosen = nullptr;
  for (const TrayRule& rule : kTrayRules) {
    if (rule.applies(flags)) chosen = &rule;
  }
  return chosen;
}

CString TipOf(const StatusFlags& flags) {
  CString tip;
  for (const TipRule& rule : kTipRules) {
    if (rule.applies(flags)) {
      tip.LoadString(rule.text);
      if (rule.more != 0) {
        CString more;
        more.LoadString(rule.more);
        tip += more;
      }
      break;
    }
  }
  return tip;
}

// The counter runs from 0 to `frames` inclusive, so the first frame of a
// sequence shows on two ticks in a row (a 7-frame cycle takes 8 ticks). A
// counter that a change of sequence left beyond `frames` (a job monitor's
// change, which does not restart the counter as a refresh does) goes on
// counting: the new sequence then runs without its first frame doubled
// until the next refresh.
int NextFrame(int frame, int frames) { return frame == frames ? 0 : frame + 1; }

}  // namespace

void CMonitorWnd::UpdateTrayStatus() {
  StatusFlags flags;
  const TrayRule* rule = nullptr;
  bool load = true;
  {
    std::lock_guard lock(g_statusLock);
    flags = CopyStatusFlags();
    rule = ChooseTrayRule(flags);
    if (StillState(flags)) {
      load = g_bReloadIcon != 0;
      g_bReloadIcon = FALSE;
    }
  }
  // With no sequence the icon keeps its picture and the counter runs as for
  // a still one.
  const int frames = rule != nullptr ? rule->frames : 1;
  if (rule != nullptr) g_nTrayIconId = rule->icons[g_nTrayFrame % frames];
  if (load) g_hTrayIcon = LoadIconResource(g_nTrayIconId);

  ModifyTrayIcon(this, ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, g_hTrayIcon, TipOf(flags));
  g_nTrayFrame = NextFrame(g_nTrayFrame, frames);
}

void CMonitorWnd::AnimateFailedIcon() {
  g_nFailedIconId = kFailedIcons[g_nFailedIconFrame % kFailedFrames];
  g_hFailedIcon = LoadIconResource(g_nFailedIconId);
  CString tip;
  tip.LoadString(IDS_FAX_FAILED_TIP);
  ModifyTrayIcon(this, ID_TRAYICON_FAILED, WM_FAILED_ICON_NOTIFY, g_hFailedIcon, tip);
  g_nFailedIconFrame = NextFrame(g_nFailedIconFrame, kFailedFrames);
}
