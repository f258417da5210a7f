// A tray item's menu as com.canonical.dbusmenu: item ids are positions in the
// menu read last (depth first, from 1; 0 is the root), so they stay valid
// until the desktop is told the layout changed.
#include "dbus_menu.h"

#include <algorithm>
#include <utility>

namespace kfw::desktop {
namespace {

// "&Go To Manager" -> "_Go To Manager": the desktop's mnemonic mark is '_',
// and a literal '_' is doubled.
QString LabelOf(const std::string& text) {
  QString label;
  const QString source = QString::fromUtf8(text.c_str());
  for (qsizetype i = 0; i < source.size(); ++i) {
    const QChar c = source[i];
    // Both characters of a pair are consumed here, otherwise the second would be taken for a
    // mnemonic mark: "A && B_c" becomes "A & B__c".
    if (c == u'&' && i + 1 < source.size() && source[i + 1] == u'&') {
      label += u'&';
      ++i;
    } else if (c == u'&') {
      label += u'_';
    } else if (c == u'_') {
      label += QStringLiteral("__");
    } else {
      label += c;
    }
  }
  return label;
}

// Sends mainly what departs from the protocol's defaults, so a plain entry carries no type or
// toggle keys. A separator returns early with its type alone.
QVariantMap Properties(const MenuEntry& entry) {
  QVariantMap properties;
  if (entry.separator) {
    properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    return properties;
  }
  properties.insert(QStringLiteral("label"), LabelOf(entry.text));
  properties.insert(QStringLiteral("enabled"), entry.enabled);
  if (!entry.children.empty()) properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  if (entry.checked) {
    properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
    properties.insert(QStringLiteral("toggle-state"), 1);
  }
  return properties;
}

// Order counts, and submenus are compared recursively, so a change at any depth makes the whole
// menu differ.
bool SameEntries(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const MenuEntry& x = a[i];
    const MenuEntry& y = b[i];
    if (x.id != y.id || x.text != y.text || x.enabled != y.enabled || x.checked != y.checked ||
        x.separator != y.separator || !SameEntries(x.children, y.children)) {
      return false;
    }
  }
  return true;
}

// Lists a parent before its children: A holding B and C, followed by D, gives A, B, C, D and so
// ids 1 to 4. The pointers refer into the vectors passed in, which must not be changed or freed
// while the list is in use.
void Flatten(const std::vector<MenuEntry>& entries, std::vector<const MenuEntry*>& flat) {
  for (const MenuEntry& entry : entries) {
    flat.push_back(&entry);
    Flatten(entry.children, flat);
  }
}

}  // namespace

DbusMenu::DbusMenu(Reader read, Chooser choose) : m_read(std::move(read)), m_choose(std::move(choose)) {}

bool DbusMenu::Refresh() {
  std::vector<MenuEntry> entries = m_read();
  // Unchanged entries are dropped and the old tree stays, which keeps the pointers in m_flat and
  // the ids already handed out valid.
  if (m_readOnce && SameEntries(entries, m_entries)) return false;
  m_entries = std::move(entries);
  // Replacing m_entries has invalidated the old pointers, so the flat list is rebuilt before
  // anything can look up an id.
  m_flat.clear();
  Flatten(m_entries, m_flat);
  // The first read has no earlier layout to replace: it returns true but sends no signal, and the
  // revision stays 1.
  if (m_readOnce) {
    ++m_revision;
    emit LayoutUpdated(m_revision, 0);
  }
  m_readOnce = true;
  return true;
}

// An unknown parent falls back to the root, whose children are the top-level entries.
MenuLayoutItem DbusMenu::Layout(int parentId, int depth) const {
  MenuLayoutItem item;
  item.id = Knows(parentId) ? parentId : 0;
  const std::vector<MenuEntry>* children = &m_entries;
  if (item.id != 0) {
    const MenuEntry& entry = *m_flat[static_cast<std::size_t>(item.id) - 1];
    item.properties = Properties(entry);
    children = &entry.children;
  } else {
    item.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  }
  // Depth counts the levels still to add: 0 gives the item alone, 1 adds its direct children, and
  // a negative value is passed down unchanged to take in the whole subtree.
  if (depth == 0) return item;
  for (const MenuEntry& child : *children) {
    // Compares addresses, not contents, so two identical entries keep separate ids. This works
    // because m_flat points at the very objects walked here; position 0 becomes id 1.
    const auto at = std::find(m_flat.begin(), m_flat.end(), &child);
    item.children.append(Layout(static_cast<int>(at - m_flat.begin()) + 1, depth < 0 ? -1 : depth - 1));
  }
  return item;
}

QVariantMap DbusMenu::PropertiesOf(int id) const {
  if (id <= 0 || !Knows(id)) return {};
  return Properties(*m_flat[static_cast<std::size_t>(id) - 1]);
}

void DbusMenu::Choose(int id) const {
  if (id <= 0 || !Knows(id)) return;
  const MenuEntry& entry = *m_flat[static_cast<std::size_t>(id) - 1];
  // An entry without a command, or one disabled at the last read, is ignored even if the desktop
  // reports a click on it.
  if (entry.id != 0 && entry.enabled) m_choose(entry.id);
}

DbusMenuAdaptor::DbusMenuAdaptor(DbusMenu* menu) : QDBusAbstractAdaptor(menu), m_menu(menu) {
  // Forwards the menu's LayoutUpdated to the bus through this adaptor's signal of the same
  // signature; the two declarations must stay alike.
  setAutoRelaySignals(true);
}

uint DbusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList&, MenuLayoutItem& layout) {
  // A desktop may ask for the layout without announcing the menu first.
  m_menu->Refresh();
  layout = m_menu->Layout(parentId, recursionDepth);
  // Read after the refresh, so the revision belongs to the layout just returned.
  return m_menu->Revision();
}

MenuItemPropertiesList DbusMenuAdaptor::GetGroupProperties(const QList<int>& ids, const QStringList&) {
  MenuItemPropertiesList list;
  for (int id : ids) {
    if (m_menu->Knows(id)) list.append({id, m_menu->PropertiesOf(id)});
  }
  return list;
}

QDBusVariant DbusMenuAdaptor::GetProperty(int id, const QString& name) {
  return QDBusVariant(m_menu->PropertiesOf(id).value(name));
}

void DbusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
  if (eventId == QLatin1String("clicked")) m_menu->Choose(id);
}

QList<int> DbusMenuAdaptor::EventGroup(const MenuEventList& events) {
  // Ids that are not known are reported back, while the remaining events of the group are still
  // carried out.
  QList<int> unknown;
  for (const MenuEvent& event : events) {
    if (!m_menu->Knows(event.id)) {
      unknown.append(event.id);
      continue;
    }
    Event(event.id, event.eventId, event.data, event.timestamp);
  }
  return unknown;
}

bool DbusMenuAdaptor::AboutToShow(int) { return m_menu->Refresh(); }

QList<int> DbusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  // Checked before the refresh, because the caller's ids refer to the layout read last and a
  // refresh may renumber them.
  for (int id : ids) {
    if (!m_menu->Knows(id)) idErrors.append(id);
  }
  QList<int> updated;
  // The menu is refreshed as a whole, so a change is reported once, against the root.
  if (m_menu->Refresh()) updated.append(0);
  return updated;
}

}  // namespace kfw::desktop
