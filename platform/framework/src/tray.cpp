// Notification-area icons: the framework's own record of every icon, shown
// through QSystemTrayIcon where the desktop has a tray.
#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_icons.h"
#include "desktop_services.h"
#include "framework/messages.h"
#include "framework/shell.h"
#include "framework/testing.h"
#include "framework/wnd.h"

namespace kfw::desktop {
namespace {

constexpr std::size_t kMaxTip = sizeof(TrayIconData::szTip) - 1;  // 63

// What the desktop reports for each kind of activation, as the mouse message
// the owner gets.
constexpr struct {
  QSystemTrayIcon::ActivationReason reason;
  UINT mouseMessage;
} kMouseOfActivation[] = {
    {QSystemTrayIcon::Trigger, WM_LBUTTONDOWN},
    {QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK},
    {QSystemTrayIcon::Context, WM_RBUTTONDOWN},
};

struct TrayIcon {
  fwtest::TrayIconRecord record;
  QPointer<QSystemTrayIcon> shown;  // null where there is no tray
};

struct Tray {
  std::vector<TrayIcon> icons;  // in the order they were added
  int requests = 0;
  bool postRoutineAdded = false;
};

Tray& State() {
  static Tray* tray = new Tray;
  return *tray;
}

TrayIcon* Find(HWND owner, UINT id) {
  auto& icons = State().icons;
  auto it = std::find_if(icons.begin(), icons.end(),
                         [&](const TrayIcon& i) { return i.record.owner == owner && i.record.id == id; });
  return it == icons.end() ? nullptr : &*it;
}

bool PostMouseMessage(HWND owner, UINT id, UINT mouseMessage) {
  TrayIcon* icon = Find(owner, id);
  if (icon == nullptr || icon->record.callbackMessage == 0) return false;
  return ::PostMessage(owner, icon->record.callbackMessage, id, static_cast<LPARAM>(mouseMessage)) != FALSE;
}

void OnActivated(HWND owner, UINT id, QSystemTrayIcon::ActivationReason reason) {
  for (const auto& m : kMouseOfActivation) {
    if (m.reason == reason) PostMouseMessage(owner, id, m.mouseMessage);
  }
}

// An entry without a picture still takes its place (and its clicks).
QIcon PictureOf(UINT iconResource) {
  QIcon picture = IconPicture(iconResource);
  if (!picture.isNull()) return picture;
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  return QIcon(blank);
}

void HideAll() {
  for (TrayIcon& icon : State().icons) delete icon.shown.data();
  State().postRoutineAdded = false;
}

bool TrayAvailable() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
         QSystemTrayIcon::isSystemTrayAvailable();
}

// Brings the desktop's entry in line with the record, creating it when a
// tray has become available.
void Show(TrayIcon& icon) {
  if (icon.shown.isNull()) {
    if (!TrayAvailable()) return;
    if (!State().postRoutineAdded) {
      qAddPostRoutine(&HideAll);
      State().postRoutineAdded = true;
    }
    icon.shown = new QSystemTrayIcon;
    HWND owner = icon.record.owner;
    UINT id = icon.record.id;
    QObject::connect(icon.shown.data(), &QSystemTrayIcon::activated,
                     [owner, id](QSystemTrayIcon::ActivationReason reason) { OnActivated(owner, id, reason); });
  }
  icon.shown->setIcon(PictureOf(icon.record.iconResource));
  icon.shown->setToolTip(QString::fromStdString(icon.record.tip));
  icon.shown->show();
}

void Apply(fwtest::TrayIconRecord& record, const TrayIconData& data) {
  if ((data.uFlags & NIF_MESSAGE) != 0) record.callbackMessage = data.uCallbackMessage;
  if ((data.uFlags & NIF_ICON) != 0) record.iconResource = IconResourceId(data.hIcon);
  if ((data.uFlags & NIF_TIP) != 0) record.tip.assign(data.szTip, strnlen(data.szTip, kMaxTip));
}

BOOL Add(const TrayIconData& data) {
  if (Find(data.hWnd, data.uID) != nullptr) return FALSE;
  TrayIcon icon{{data.hWnd, data.uID, 0, 0, {}}, {}};
  Apply(icon.record, data);
  State().icons.push_back(std::move(icon));
  Show(State().icons.back());
  return TRUE;
}

BOOL Modify(const TrayIconData& data) {
  TrayIcon* icon = Find(data.hWnd, data.uID);
  if (icon == nullptr) return FALSE;
  Apply(icon->record, data);
  Show(*icon);
  return TRUE;
}

BOOL Delete(const TrayIconData& data) {
  auto& icons = State().icons;
  TrayIcon* icon = Find(data.hWnd, data.uID);
  if (icon == nullptr) return FALSE;
  delete icon->shown.data();
  icons.erase(icons.begin() + (icon - icons.data()));
  return TRUE;
}

}  // namespace

void ResetTrayForTests() {
  for (TrayIcon& icon : State().icons) delete icon.shown.data();
  State().icons.clear();
  State().requests = 0;
}

}  // namespace kfw::desktop

BOOL NotifyTrayIcon(DWORD action, const TrayIconData* data) {
  using namespace kfw::desktop;
  if (data == nullptr) return FALSE;
  switch (action) {
    case NIM_ADD:
      ++State().requests;
      return Add(*data);
    case NIM_MODIFY:
      ++State().requests;
      return Modify(*data);
    case NIM_DELETE:
      ++State().requests;
      return Delete(*data);
    default:
      return FALSE;
  }
}

namespace fwtest {

std::vector<TrayIconRecord> TrayIcons() {
  std::vector<TrayIconRecord> records;
  for (const auto& icon : kfw::desktop::State().icons) records.push_back(icon.record);
  return records;
}

int TrayRequestCount() { return kfw::desktop::State().requests; }

bool ClickTrayIcon(HWND owner, UINT id, UINT mouseMessage) {
  return kfw::desktop::PostMouseMessage(owner, id, mouseMessage);
}

}  // namespace fwtest
