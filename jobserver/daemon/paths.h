// Where the daemon's socket and database live by default, and the private
// folder the socket must sit in. Main thread only (reads the environment).
#pragma once

#include <string>

namespace jobd {

// $XDG_RUNTIME_DIR/kestravon/jobd-<DDS>.sock, or when there is no runtime
// folder $XDG_CACHE_HOME/kestravon/jobd-<DDS>.sock (~/.cache when unset). Characters other than letters, digits,
// '-', '_' and '.' in the DDS name become '_'.
std::string DefaultSocketPath(const std::string& ddsName);
// $XDG_DATA_HOME/kestravon/jobd-<DDS>.db, or ~/.local/share/kestravon/jobd-<DDS>.db.
std::string DefaultDatabasePath(const std::string& ddsName);

// The folder part of `path` ("." when there is none).
std::string ParentFolder(const std::string& path);
// Makes `folder` (and missing parents) with mode 0700, or checks that the
// existing folder (itself, not a symbolic link) belongs to this user and no
// one else can enter it. False with a one-sentence `error` otherwise.
bool EnsurePrivateFolder(const std::string& folder, std::string& error);
// The client's side of the fence: true when `folder` is itself a folder (not
// a symbolic link) of this user or root that no one else may write in, so
// no one else can have put a socket there. False with a one-sentence `error`.
bool TrustedSocketFolder(const std::string& folder, std::string& error);
// The same rule for any folder whose files must be this user's word (such
// as the client's known servers); `what` names the folder in `error`.
bool TrustedFolder(const std::string& folder, const std::string& what, std::string& error);
// Makes `folder` and missing parents (new ones with mode 0700).
bool EnsureFolder(const std::string& folder, std::string& error);

}  // namespace jobd
