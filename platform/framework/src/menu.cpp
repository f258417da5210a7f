// Menus: item trees kept by the framework (loaded, built, changed by command
// or position), shown as a QMenu or answered by the test responder; the
// window's system menu.
#include <QAction>
#include <QMenu>
#include <algorithm>

#include "framework/resources.h"
#include "menu_entries.h"
#include "platform.h"
#include "wnd_impl.h"

// A menu is a tree of items held by shared pointers, and a CMenu is a handle on one node of it;
// the handles from GetSubMenu share their node, so a change made through them shows in the parent.
// Before TrackPopupMenu shows a menu or ReadMenuEntries copies it, the owner's handlers bring the
// enabled and checked flags up to date. The user's choice, or the test responder's, is not
// returned but posted to the owner as a message.
struct CMenu::Impl {
  struct Item {
    UINT id;
    std::string text;
    UINT flags;  // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP
    std::shared_ptr<Impl> sub;
  };
  std::vector<Item> items;
};

namespace {

using Item = CMenu::Impl::Item;
constexpr UINT kStateFlags = MF_CHECKED | MF_GRAYED | MF_DISABLED;
constexpr UINT kNotFound = static_cast<UINT>(-1);

std::shared_ptr<CMenu::Impl> Build(std::span<const MenuItemResource> resources) {
  auto menu = std::make_shared<CMenu::Impl>();
  for (const MenuItemResource& resource : resources) {
    Item item{resource.id, resource.text ? resource.text : "", resource.flags & (kStateFlags | MF_SEPARATOR), nullptr};
    // Children make an entry a popup even without its flag, and the flag alone gives an empty
    // submenu. The id becomes 0, since a popup is found by position and not by command.
    if ((resource.flags & MF_POPUP) || !resource.children.empty()) {
      item.flags |= MF_POPUP;
      item.id = 0;
      item.sub = Build(resource.children);
    }
    menu->items.push_back(std::move(item));
  }
  return menu;
}

// Separators and popups carry no command, so the search by command and the enabling handlers pass
// over them.
bool IsCommand(const Item& item) { return !(item.flags & (MF_SEPARATOR | MF_POPUP)); }

// The item named by (item, flags): by position in this menu, or by command
// anywhere in the tree.
struct Location {
  // A plain pointer and an index hold only until the tree changes, so a Location is used at once
  // and not stored.
  CMenu::Impl* menu;
  std::size_t index;
};

// Goes depth first in menu order, and the first match wins: a submenu at position 0 is searched
// before a command at position 1 with the same id.
std::optional<Location> FindCommand(CMenu::Impl& menu, UINT id) {
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    Item& item = menu.items[i];
    if (IsCommand(item) && item.id == id) return Location{&menu, i};
    if (item.sub) {
      if (auto found = FindCommand(*item.sub, id)) return found;
    }
  }
  return std::nullopt;
}

std::optional<Location> Locate(CMenu::Impl* menu, UINT item, UINT flags) {
  if (!menu) return std::nullopt;
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return std::nullopt;
    return Location{menu, item};
  }
  return FindCommand(*menu, item);
}

// Runs the owner's enabling handlers over the tree; what they say stays in
// the menu, as it would in a menu the desktop keeps.
void RunEnablingHandlers(CMenu::Impl& menu, CWnd* owner) {
  for (Item& item : menu.items) {
    if (item.sub) RunEnablingHandlers(*item.sub, owner);
    if (!IsCommand(item)) continue;
    CCmdUI ui(item.id);
    ui.m_bEnabled = (item.flags & (MF_GRAYED | MF_DISABLED)) ? FALSE : TRUE;
    // An item nobody answers for keeps its flags. For the others the handler starts from the
    // current state, and an item it leaves disabled ends up as MF_GRAYED, even if it was
    // MF_DISABLED before.
    if (!owner->OnCmdMsg(item.id, &ui)) continue;
    item.flags &= ~(MF_GRAYED | MF_DISABLED);
    if (!ui.m_bEnabled) item.flags |= MF_GRAYED;
    // A negative m_nCheck means the handler said nothing about the check mark, so the old one
    // stays.
    if (ui.m_nCheck >= 0) {
      item.flags &= ~MF_CHECKED;
      if (ui.m_nCheck != 0) item.flags |= MF_CHECKED;
    }
  }
}

// Lists one level only: a submenu appears as a single row, without its items.
fwtest::ShownMenu Describe(const CMenu::Impl& menu, HWND owner, int x, int y, UINT flags) {
  fwtest::ShownMenu shown{owner, x, y, flags, {}};
  for (const Item& item : menu.items) {
    const bool separator = (item.flags & MF_SEPARATOR) != 0;
    shown.items.push_back({separator ? 0u : item.id, item.text, !(item.flags & (MF_GRAYED | MF_DISABLED)),
                           (item.flags & MF_CHECKED) != 0, separator});
  }
  return shown;
}

void Fill(QMenu& qmenu, const CMenu::Impl& menu) {
  for (const Item& item : menu.items) {
    const QString text = QString::fromUtf8(item.text.c_str());
    if (item.flags & MF_SEPARATOR) {
      qmenu.addSeparator();
    } else if (item.sub) {
      Fill(*qmenu.addMenu(text), *item.sub);
    } else {
      QAction* action = qmenu.addAction(text);
      // The id travels in the action's data, where ShowOnScreen reads it back from the chosen
      // action.
      action->setData(item.id);
      action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      const bool checked = (item.flags & MF_CHECKED) != 0;
      // setChecked does nothing on an action that is not checkable, so this comes first. An item
      // without a check mark stays a plain action.
      action->setCheckable(checked);
      action->setChecked(checked);
    }
  }
}

// Modal: timers and posted messages go on while the menu is open.
std::optional<UINT> ShowOnScreen(const CMenu::Impl& menu, int x, int y, UINT flags) {
  QMenu qmenu;
  Fill(qmenu, menu);
  QPoint at(x, y);
  // With right alignment x is the menu's right edge: x 500 and a width of 120 open it at 380.
  if (flags & TPM_RIGHTALIGN) at.rx() -= qmenu.sizeHint().width();
  QAction* chosen = qmenu.exec(at);
  if (!chosen) return std::nullopt;
  return chosen->data().toUInt();
}

// Shows `menu` for `owner`; the choice is posted to it as `resultMessage`.
// The menu is held for the whole call: a handler run meanwhile may drop it.
BOOL Track(std::shared_ptr<const CMenu::Impl> menu, UINT flags, int x, int y, CWnd* owner, UINT resultMessage) {
  kfw::EnsurePlatform();
  // The handle is taken now because the owner may be destroyed while the menu is open; after that
  // only the handle is used, not the pointer.
  const HWND hwnd = owner->m_hWnd;
  fwtest::ShownMenu shown = Describe(*menu, hwnd, x, y, flags);
  kfw::TestHooks& hooks = kfw::Hooks();
  kfw::AppendBounded(hooks.menuLog, shown);
  std::optional<UINT> choice;
  if (hooks.menuResponder) {
    // A copy runs, so a responder that replaces the hook does not destroy itself midway.
    const fwtest::MenuResponder responder = hooks.menuResponder;
    choice = responder(shown);
  } else {
    choice = ShowOnScreen(*menu, x, y, flags);
  }
  // A dismissed menu and an id of 0 both post nothing, yet the call still returns TRUE because the
  // menu was shown.
  if (choice && *choice != 0) ::PostMessage(hwnd, resultMessage, *choice, 0);
  return TRUE;
}

void FillSystemMenu(CMenu& menu) {
  // Starts from an empty tree, so filling the menu a second time does not double its items.
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
  menu.AppendMenu(MF_STRING, SC_MOVE, "&Move");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");
}

}  // namespace

CMenu::CMenu() = default;
CMenu::~CMenu() = default;
CMenu::CMenu(std::shared_ptr<Impl> shared) : m_impl(std::move(shared)) {}

BOOL CMenu::LoadMenu(UINT id) {
  const MenuResource* resource = FindMenuResource(id);
  if (!resource) return FALSE;
  m_impl = Build(resource->items);
  m_subMenus.clear();
  return TRUE;
}

BOOL CMenu::CreatePopupMenu() {
  m_impl = std::make_shared<Impl>();
  m_subMenus.clear();
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  if (!m_impl) return FALSE;
  m_impl.reset();
  m_subMenus.clear();
  return TRUE;
}

// Each submenu gets one wrapper, kept in m_subMenus, so asking twice returns the same pointer.
// This CMenu owns it: the pointer ends with a reload, CreatePopupMenu, DestroyMenu or the removal
// of that item here.
CMenu* CMenu::GetSubMenu(int position) const {
  if (!m_impl || position < 0 || static_cast<std::size_t>(position) >= m_impl->items.size()) return nullptr;
  const std::shared_ptr<Impl>& sub = m_impl->items[position].sub;
  if (!sub) return nullptr;
  for (const auto& wrapper : m_subMenus) {
    if (wrapper->m_impl == sub) return wrapper.get();
  }
  m_subMenus.push_back(std::make_unique<CMenu>(sub));
  return m_subMenus.back().get();
}

UINT CMenu::GetMenuItemCount() const { return m_impl ? static_cast<UINT>(m_impl->items.size()) : kNotFound; }

UINT CMenu::GetMenuItemID(int position) const {
  if (!m_impl || position < 0 || static_cast<std::size_t>(position) >= m_impl->items.size()) return kNotFound;
  const Item& item = m_impl->items[position];
  if (item.flags & MF_SEPARATOR) return 0;
  // A popup answers with the same value as a position out of range; GetSubMenu tells the two
  // apart.
  if (item.flags & MF_POPUP) return kNotFound;
  return item.id;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  // LoadMenu or CreatePopupMenu has to come first. Popups are refused here, so submenus come only
  // from resources.
  if (!m_impl || (flags & MF_POPUP)) return FALSE;
  if (flags & MF_SEPARATOR) {
    m_impl->items.push_back({0, "", MF_SEPARATOR, nullptr});
  } else {
    m_impl->items.push_back({static_cast<UINT>(id), text ? text : "", flags & kStateFlags, nullptr});
  }
  return TRUE;
}

BOOL CMenu::RemoveMenu(UINT item, UINT flags) {
  const auto at = Locate(m_impl.get(), item, flags);
  if (!at) return FALSE;
  // Copied because the erase destroys the item's own pointer, and the submenu is still needed to
  // find its wrapper.
  const std::shared_ptr<Impl> sub = at->menu->items[at->index].sub;
  at->menu->items.erase(at->menu->items.begin() + static_cast<std::ptrdiff_t>(at->index));
  if (sub) std::erase_if(m_subMenus, [&](const auto& wrapper) { return wrapper->m_impl == sub; });
  return TRUE;
}

// The second argument says both how to find the item and what to set: MF_BYPOSITION | MF_CHECKED
// with item 2 ticks the third entry. Without MF_CHECKED the tick is removed.
UINT CMenu::CheckMenuItem(UINT item, UINT check) {
  const auto at = Locate(m_impl.get(), item, check);
  if (!at) return kNotFound;
  UINT& flags = at->menu->items[at->index].flags;
  const UINT previous = flags & MF_CHECKED;
  flags = (flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  const auto at = Locate(m_impl.get(), item, enable);
  if (!at) return kNotFound;
  UINT& flags = at->menu->items[at->index].flags;
  const UINT previous = flags & (MF_GRAYED | MF_DISABLED);
  flags = (flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  const auto at = Locate(m_impl.get(), item, flags);
  if (!at) return kNotFound;
  const Item& found = at->menu->items[at->index];
  // The submenu's item count sits above the low eight bits, which hold the flags: 3 items give
  // 0x300 plus the flags.
  if (found.sub) return (static_cast<UINT>(found.sub->items.size()) << 8) | (found.flags & 0xFF) | MF_POPUP;
  return found.flags;
}

CString CMenu::GetMenuString(UINT item, UINT flags) const {
  const auto at = Locate(m_impl.get(), item, flags);
  return at ? CString(at->menu->items[at->index].text) : CString();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
  if (!m_impl || !owner || !owner->m_hWnd) return FALSE;
  RunEnablingHandlers(*m_impl, owner);
  // The handlers just run may have destroyed the window, so its handle is checked again.
  if (!owner->m_hWnd) return FALSE;
  return Track(m_impl, flags, x, y, owner, WM_COMMAND);
}

// Built on first use and kept, so a caller's changes last until revert is asked for. Reverting
// refills the same CMenu, and pointers handed out earlier stay good.
CMenu* CWnd::GetSystemMenu(BOOL revert) {
  if (!m_impl->systemMenu) m_impl->systemMenu = std::make_unique<CMenu>();
  if (revert || !m_impl->systemMenu->impl()) FillSystemMenu(*m_impl->systemMenu);
  return m_impl->systemMenu.get();
}

namespace kfw {

namespace {

std::vector<MenuEntry> Entries(const CMenu::Impl& menu) {
  std::vector<MenuEntry> entries;
  for (const Item& item : menu.items) {
    MenuEntry entry;
    entry.text = item.text;
    entry.separator = (item.flags & MF_SEPARATOR) != 0;
    entry.enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
    entry.checked = (item.flags & MF_CHECKED) != 0;
    if (item.sub) entry.children = Entries(*item.sub);
    // Separators and popups keep the id a new MenuEntry starts with.
    if (IsCommand(item)) entry.id = item.id;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::vector<MenuEntry> ReadMenuEntries(CMenu& menu, CWnd* owner) {
  if (!menu.impl() || !owner || !owner->m_hWnd) return {};
  RunEnablingHandlers(*menu.impl(), owner);
  return Entries(*menu.impl());
}

void ShowSystemMenu(CWnd* window) {
  if (!window || !window->m_hWnd) return;
  CMenu* menu = window->GetSystemMenu(FALSE);
  if (!menu->impl()) return;
  CRect rect;
  window->GetWindowRect(&rect);
  // The window owns its system menu for longer than the call.
  const std::shared_ptr<const CMenu::Impl> items(std::shared_ptr<void>(), menu->impl());
  // The enabling handlers are not run for this menu, so its items show the state last set through
  // GetSystemMenu. The choice goes out as WM_SYSCOMMAND, apart from the program's own commands.
  Track(items, TPM_LEFTALIGN, rect.left, rect.top, window, WM_SYSCOMMAND);
}

}  // namespace kfw
