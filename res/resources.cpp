// Joins the pieces of res/ into the one table the program registers.
#include "res/resources.h"

#include "res/pictures/pictures.h"
#include "res/resource_tables.h"

const ResourceTable& KestravonResources() {
  static const ResourceTable table{kvres::StringTable(), kvres::MenuTable(), kvres::DialogTable(), KestravonBitmaps(),
                                     KestravonIcons()};
  return table;
}
