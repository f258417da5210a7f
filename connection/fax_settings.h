// The installer's fax settings: handed from the profile's "InstallReg"
// section to the job server once, then removed from the profile.
#pragma once

#include "services/framework.h"

// True when all six keys were present and their values were handed to the
// job server; false (and nothing read or published) when one is missing.
// Main thread, logged in.
BOOL PublishFaxSettings();
// Deletes the six keys.
void DeleteFaxSettingKeys();
