// The status server's resources (string table, menu, dialog template,
// bitmaps and icons) as one table for RegisterResources.
#pragma once

#include "framework/resources.h"

// The whole table; static data, valid for the whole run. Any thread.
const ResourceTable& KestravonResources();
