// The daemon's decoy key: the secret behind the salts and keys shown for
// users who have no secret. Kept in a file beside the database (the daemon's
// private state), made once, so that an unknown user's salt stays the same
// across restarts as a real user's does. Main thread, before the loop.
#pragma once

#include <string>

#include "auth/challenge.h"

namespace jobd {

// Reads the key from `path`, or makes it there (mode 0600, written whole
// before it appears) when there is no file. False with a one-sentence
// `error` when the file is a link, another user's, open to others, or not a
// key, or cannot be made.
bool LoadOrMakeDecoyKey(const std::string& path, auth::Key& key, std::string& error);

}  // namespace jobd
