// Tray icons as StatusNotifierItems. Each item has a session-bus connection
// of its own, so that every item can live at the path the protocol names
// (/StatusNotifierItem) under its own service name. The connection is named
// unlike the item's service: Qt's own D-Bus tray icon names its connection
// after the service it takes ("org.kde.StatusNotifierItem-PID-N", counted
// from 1 as ours are), and a QSystemTrayIcon that took that road would get
// our item's connection, take our object off it and close it.
#include "sni_item.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QCoreApplication>
#include <QImage>
#include <QtEndian>

#include "dbus_menu.h"
#include "framework/messages.h"

namespace kfw::desktop {
namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kNoMenuPath = "/NO_DBUSMENU";
// A registration's answer is not needed; this bounds how long it is waited for.
constexpr int kWatcherTimeoutMs = 1000;

int g_itemCount = 0;

// ARGB32 pixels in network byte order, largest first, for each size the
// picture has (the tray picks the one that fits).
SniPixmaps PixmapsOf(const QIcon& picture) {
  SniPixmaps pixmaps;
  QList<QSize> sizes = picture.availableSizes();
  if (sizes.isEmpty()) sizes = {QSize(32, 32), QSize(16, 16)};
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() > b.width(); });
  for (const QSize& size : sizes) {
    const QImage image = picture.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{image.width(), image.height(), {}};
    pixmap.argb.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.argb.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian<quint32>(line[x], out);
    }
    pixmaps.append(pixmap);
  }
  return pixmaps;
}

}  // namespace

std::unique_ptr<SniItem> SniItem::Create(const SniIdentity& identity, ClickHandler onClick) {
  RegisterDbusTypes();
  const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(++g_itemCount);
  const QString connectionName = QStringLiteral("kfw-tray-item-%1").arg(g_itemCount);
  std::unique_ptr<SniItem> item(new SniItem(identity, std::move(onClick), service, connectionName));
  new SniAdaptor(item.get());
  if (!item->m_connection.isConnected() ||
      !item->m_connection.registerObject(QString::fromLatin1(kItemPath), item.get()) ||
      !item->m_connection.registerService(service)) {
    return nullptr;
  }
  item->RegisterWithWatcher();
  return item;
}

SniItem::SniItem(const SniIdentity& identity, ClickHandler onClick, const QString& service,
                 const QString& connectionName)
    : m_identity(identity),
      m_onClick(std::move(onClick)),
      m_service(service),
      m_connectionName(connectionName),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

// Dropping the connection takes the name off the bus, which tells the
// watcher the item is gone.
SniItem::~SniItem() {
  m_menu.reset();
  m_connection.unregisterObject(QString::fromLatin1(kItemPath));
  QDBusConnection::disconnectFromBus(m_connectionName);
}

void SniItem::RegisterWithWatcher() const {
  QDBusMessage registration = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
  registration << m_service;
  m_connection.asyncCall(registration, kWatcherTimeoutMs);  // no watcher: nothing shows, nothing to do
}

void SniItem::SetPicture(UINT pictureId, const QIcon& picture) {
  if (pictureId == m_pictureId && !m_pixmaps.isEmpty()) return;
  m_pictureId = pictureId;
  m_pixmaps = PixmapsOf(picture);
  emit NewIcon();
  emit NewAttentionIcon();
  // The tooltip carries no picture of its own, so it does not change here.
}

void SniItem::SetTip(const QString& tip) {
  if (tip == m_tip) return;
  m_tip = tip;
  emit NewToolTip();
}

void SniItem::SetMenu(std::unique_ptr<DbusMenu> menu) {
  if (m_menu) m_connection.unregisterObject(QString::fromLatin1(DbusMenu::kPath));
  m_menu = std::move(menu);
  if (!m_menu) return;
  new DbusMenuAdaptor(m_menu.get());
  m_connection.registerObject(QString::fromLatin1(DbusMenu::kPath), m_menu.get());
}

QDBusObjectPath SniItem::MenuPath() const {
  return QDBusObjectPath(QString::fromLatin1(m_menu ? DbusMenu::kPath : kNoMenuPath));
}

void SniItem::Click(UINT mouseMessage) const {
  if (m_onClick) m_onClick(mouseMessage);
}

SniAdaptor::SniAdaptor(SniItem* item) : QDBusAbstractAdaptor(item), m_item(item) { setAutoRelaySignals(true); }

QString SniAdaptor::Status() const {
  return m_item->Identity().needsAttention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

SniToolTip SniAdaptor::ToolTip() const { return {QString(), {}, m_item->Identity().title, m_item->Tip()}; }

void SniAdaptor::Activate(int, int) { m_item->Click(WM_LBUTTONDOWN); }

// Desktops send it for the middle button or a double click; both stand for
// the icon's double click.
void SniAdaptor::SecondaryActivate(int, int) { m_item->Click(WM_LBUTTONDBLCLK); }

void SniAdaptor::ContextMenu(int, int) { m_item->Click(WM_RBUTTONDOWN); }

void SniAdaptor::Scroll(int, const QString&) {}

}  // namespace kfw::desktop
