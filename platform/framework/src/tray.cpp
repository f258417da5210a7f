// Notification-area icons: the framework's own record of every icon, shown
// as a StatusNotifierItem while the desktop has such a host, else through
// QSystemTrayIcon (the XEmbed tray), never both. The choice follows the
// desktop: at login the panel may come up after the program, and a panel may
// go away and come back while it runs.
//
// Qt's own D-Bus tray is not used for the first: it names every item after
// the program (Id and Title alike for all three icons), fixes the category to
// ApplicationStatus and the status to Active, and cannot export a menu the
// framework keeps. A small item of our own says all of it.
#include <QApplication>
#include <QDBusConnection>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbus_menu.h"
#include "desktop_icons.h"
#include "desktop_services.h"
#include "framework/messages.h"
#include "framework/shell.h"
#include "framework/testing.h"
#include "framework/wnd.h"
#include "menu_entries.h"
#include "sni_host.h"
#include "sni_item.h"
#include "wnd_impl.h"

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

// What an XEmbed entry was last given. The XEmbed tray repaints its entry
// on every picture or tip it is given, so only a change is given to it (the
// StatusNotifierItem keeps its own and signals only a change).
struct XEmbedShown {
  UINT iconResource;
  std::string tip;
  friend bool operator==(const XEmbedShown&, const XEmbedShown&) = default;
};

struct TrayIcon {
  fwtest::TrayIconRecord record;
  // The item is kept from the first show on, registered with whichever
  // watcher there is, so that a host that comes later shows it at once. The
  // XEmbed icon exists only while no host shows the item; Qt docks it
  // whenever an XEmbed tray manager holds the tray selection (also one that
  // comes later or anew).
  std::unique_ptr<SniItem> item;
  QPointer<QSystemTrayIcon> shown;
  std::optional<XEmbedShown> xembedShown;  // none until `shown` is given its first
};

struct Described {
  HWND owner;
  UINT id;
  TrayIconDescription description;
};

struct Tray {
  std::vector<TrayIcon> icons;  // in the order they were added
  std::vector<Described> descriptions;
  int requests = 0;
  bool postRoutineAdded = false;
  // Whether the session bus has a StatusNotifierItem host, from the first
  // show on; null without a session bus.
  QPointer<SniHostWatch> hosts;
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

void Unshow(TrayIcon& icon) {
  icon.item.reset();
  delete icon.shown.data();
  icon.xembedShown.reset();
}

void HideAll() {
  for (TrayIcon& icon : State().icons) Unshow(icon);
  delete State().hosts.data();
  State().postRoutineAdded = false;
}

void EnsurePostRoutine() {
  if (State().postRoutineAdded) return;
  qAddPostRoutine(&HideAll);
  State().postRoutineAdded = true;
}

bool GuiApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

bool OnDesktop() {
  return GuiApplication() && QGuiApplication::platformName() != QLatin1String("offscreen");
}

namespace {

const TrayIconDescription* DescriptionOf(HWND owner, UINT id) {
  for (const Described& d : State().descriptions) {
    if (d.owner == owner && d.id == id) return &d.description;
  }
  return nullptr;
}

// An icon nobody described is named after the program.
SniIdentity IdentityOf(HWND owner, UINT id) {
  const TrayIconDescription* d = DescriptionOf(owner, id);
  if (d == nullptr) {
    const QString name = QCoreApplication::applicationName();
    return {QStringLiteral("%1-%2").arg(name).arg(id), name, QStringLiteral("ApplicationStatus"), false};
  }
  return {QString::fromUtf8(d->szId), QString::fromUtf8(d->szTitle), QString::fromUtf8(d->szCategory),
          d->bNeedsAttention != FALSE};
}

std::unique_ptr<DbusMenu> ExportedMenu(HWND owner, UINT id) {
  const TrayIconDescription* d = DescriptionOf(owner, id);
  if (d == nullptr || d->pMenu == nullptr) return nullptr;
  CMenu* menu = d->pMenu;
  auto read = [owner, menu]() -> std::vector<kfw::MenuEntry> {
    CWnd* window = kfw::LocalWindow(owner);  // the menu lives as long as its window
    return window != nullptr ? kfw::ReadMenuEntries(*menu, window) : std::vector<kfw::MenuEntry>{};
  };
  auto choose = [owner](UINT command) { ::PostMessage(owner, WM_COMMAND, command, 0); };
  return std::make_unique<DbusMenu>(read, choose);
}

std::unique_ptr<SniItem> MakeItem(HWND owner, UINT id) {
  auto item = SniItem::Create(IdentityOf(owner, id), [owner, id](UINT mouse) { PostMouseMessage(owner, id, mouse); });
  if (item) item->SetMenu(ExportedMenu(owner, id));
  return item;
}

QSystemTrayIcon* MakeXEmbedIcon(HWND owner, UINT id) {
  auto* shown = new QSystemTrayIcon;
  QObject::connect(shown, &QSystemTrayIcon::activated,
                   [owner, id](QSystemTrayIcon::ActivationReason reason) { OnActivated(owner, id, reason); });
  return shown;
}

void PlaceAll();

SniHostWatch* Hosts() {
  if (State().hosts.isNull() && QDBusConnection::sessionBus().isConnected()) {
    State().hosts = new SniHostWatch;
    // A watcher that starts anew (the desktop's panel restarted) knows none
    // of the items: each is told to it again.
    QObject::connect(State().hosts.data(), &SniHostWatch::WatcherStarted, [] {
      for (const TrayIcon& icon : State().icons) {
        if (icon.item) icon.item->RegisterWithWatcher();
      }
    });
    QObject::connect(State().hosts.data(), &SniHostWatch::HostChanged, &PlaceAll);
  }
  return State().hosts.data();
}

bool SniHostRegistered() {
  const SniHostWatch* hosts = Hosts();
  return hosts != nullptr && hosts->HostRegistered();
}

// Qt's QSystemTrayIcon asks the session bus once per program, at its first
// icon, whether a StatusNotifierItem host is registered, and from then on
// makes every icon its own StatusNotifierItem (not an XEmbed icon) if one
// was: a second item beside ours, and never an XEmbed icon again. So no
// XEmbed icon is made before the bus has answered that no host is there.
bool NoHostAnswered() {
  const SniHostWatch* hosts = Hosts();
  return hosts == nullptr || (hosts->Answered() && !hosts->HostRegistered());
}

// The XEmbed tray is an X11 protocol; the program reaches a Wayland desktop
// through XWayland.
bool XEmbedPossible() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void Show(TrayIcon& icon);

// Gives the icon the entry the desktop can show now: the item while a host
// shows it, else the XEmbed icon.
void Place(TrayIcon& icon) {
  if (!GuiApplication()) return;
  EnsurePostRoutine();
  if (!OnDesktop()) return;
  const bool sniHost = SniHostRegistered();
  if (!icon.item && QDBusConnection::sessionBus().isConnected()) {
    icon.item = MakeItem(icon.record.owner, icon.record.id);
  }
  if (icon.item && sniHost) {
    delete icon.shown.data();
    icon.xembedShown.reset();
    return;
  }
  if (icon.shown.isNull() && XEmbedPossible() && (!icon.item || NoHostAnswered())) {
    icon.shown = MakeXEmbedIcon(icon.record.owner, icon.record.id);
    icon.xembedShown.reset();
  }
}

void PlaceAll() {
  for (TrayIcon& icon : State().icons) {
    Place(icon);
    Show(icon);
  }
}

// Brings the desktop's entries in line with the record.
void Show(TrayIcon& icon) {
  if (icon.item) {
    icon.item->SetPicture(icon.record.iconResource, PictureOf(icon.record.iconResource));
    icon.item->SetTip(QString::fromStdString(icon.record.tip));
  }
  if (icon.shown.isNull()) return;
  XEmbedShown wanted{icon.record.iconResource, icon.record.tip};
  if (icon.xembedShown == wanted) return;
  icon.shown->setIcon(PictureOf(wanted.iconResource));
  icon.shown->setToolTip(QString::fromStdString(wanted.tip));
  icon.shown->show();
  icon.xembedShown = std::move(wanted);
}

void Apply(fwtest::TrayIconRecord& record, const TrayIconData& data) {
  if ((data.uFlags & NIF_MESSAGE) != 0) record.callbackMessage = data.uCallbackMessage;
  if ((data.uFlags & NIF_ICON) != 0) record.iconResource = IconResourceId(data.hIcon);
  if ((data.uFlags & NIF_TIP) != 0) record.tip.assign(data.szTip, strnlen(data.szTip, kMaxTip));
}

BOOL Add(const TrayIconData& data) {
  if (Find(data.hWnd, data.uID) != nullptr) return FALSE;
  TrayIcon icon{{data.hWnd, data.uID, 0, 0, {}}, {}, {}};
  Apply(icon.record, data);
  State().icons.push_back(std::move(icon));
  Place(State().icons.back());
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
  Unshow(*icon);
  icons.erase(icons.begin() + (icon - icons.data()));
  return TRUE;
}

}  // namespace

void ResetTrayForTests() {
  for (TrayIcon& icon : State().icons) Unshow(icon);
  State().icons.clear();
  State().descriptions.clear();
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

BOOL DescribeTrayIcon(HWND hWnd, UINT uID, const TrayIconDescription* description) {
  using namespace kfw::desktop;
  if (description == nullptr) return FALSE;
  TrayIconDescription kept = *description;
  // Bounded: each text ends within its field whatever the caller left there.
  kept.szId[sizeof kept.szId - 1] = '\0';
  kept.szTitle[sizeof kept.szTitle - 1] = '\0';
  kept.szCategory[sizeof kept.szCategory - 1] = '\0';
  auto& list = State().descriptions;
  auto it = std::find_if(list.begin(), list.end(), [&](const Described& d) { return d.owner == hWnd && d.id == uID; });
  if (it == list.end()) {
    list.push_back({hWnd, uID, kept});
  } else {
    it->description = kept;
  }
  return TRUE;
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
