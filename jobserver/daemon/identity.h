// Who is on the other end of a local socket: the kernel's peer credentials,
// mapped to a user name. Any thread.
#pragma once

#include <string>

namespace jobd {

// The user name of the peer of the connected Unix socket `fd`: the account
// name of its uid, or "uid:<n>" for a uid without an account. Empty when the
// kernel gives no credentials.
std::string PeerUserName(int fd);

}  // namespace jobd
