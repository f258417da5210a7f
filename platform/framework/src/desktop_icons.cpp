// Icon resources as shared handles, and their pictures for the tray and the
// program's windows.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <map>
#include <vector>

#include "desktop_icons.h"
#include "desktop_services.h"
#include "framework/resources.h"
#include "framework/shell.h"

namespace kfw::desktop {
namespace {

// Icon handles are numbered from here, so a resource number passed where a
// handle is expected is not taken for one.
constexpr HICON kFirstIconHandle = 0x00010000u;

struct Icons {
  std::vector<UINT> resourceOfHandle;  // index = handle - kFirstIconHandle
  std::map<UINT, HICON> handleOfResource;
  std::map<UINT, QIcon> pictures;  // built on first use
  bool postRoutineAdded = false;
  UINT programIcon = 0;  // the resource the program's windows show, 0: none chosen
};

Icons& State() {
  static Icons* icons = new Icons;
  return *icons;
}

// Pixmaps must not outlive the GUI application.
void DropPictures() {
  State().pictures.clear();
  State().postRoutineAdded = false;
}

QIcon BuildPicture(const IconResource& resource) {
  QIcon icon;
  if (resource.xpm32 != nullptr) icon.addPixmap(QPixmap(resource.xpm32));
  if (resource.xpm16 != nullptr) icon.addPixmap(QPixmap(resource.xpm16));
  return icon;
}

}  // namespace

QIcon IconPicture(UINT resourceId) {
  const IconResource* resource = FindIconResource(resourceId);
  if (resource == nullptr || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  Icons& icons = State();
  auto it = icons.pictures.find(resourceId);
  if (it != icons.pictures.end()) return it->second;
  if (!icons.postRoutineAdded) {
    qAddPostRoutine(&DropPictures);
    icons.postRoutineAdded = true;
  }
  return icons.pictures.emplace(resourceId, BuildPicture(*resource)).first->second;
}

void ResetIconsForTests() { State().pictures.clear(); }

void ApplyProgramIcon() {
  const UINT id = State().programIcon;
  if (id == 0 || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  QGuiApplication::setWindowIcon(IconPicture(id));
}

}  // namespace kfw::desktop

void SetProgramIcon(UINT id) {
  kfw::desktop::State().programIcon = id;
  kfw::desktop::ApplyProgramIcon();
}

HICON LoadIconResource(UINT id) {
  if (FindIconResource(id) == nullptr) return 0;
  auto& icons = kfw::desktop::State();
  auto it = icons.handleOfResource.find(id);
  if (it != icons.handleOfResource.end()) return it->second;
  HICON handle = kfw::desktop::kFirstIconHandle + static_cast<HICON>(icons.resourceOfHandle.size());
  icons.resourceOfHandle.push_back(id);
  icons.handleOfResource.emplace(id, handle);
  return handle;
}

UINT IconResourceId(HICON icon) {
  const auto& icons = kfw::desktop::State();
  if (icon < kfw::desktop::kFirstIconHandle) return 0;
  std::size_t index = icon - kfw::desktop::kFirstIconHandle;
  return index < icons.resourceOfHandle.size() ? icons.resourceOfHandle[index] : 0;
}

BOOL DestroyIcon(HICON icon) { return IconResourceId(icon) != 0 ? TRUE : FALSE; }
