// The whole profile read once, for a caller that looks up many keys in one
// call (the connection list): one locked read instead of one per key.
#pragma once

#include "corsyn/profile_document.h"

namespace corsyn {

// The profile file as it is now, read under the shared lock of the file it
// names (the file a symbolic link leads to). Empty when there is no file, or
// it is refused or unreadable (see ReadProfileStr). The threads that may
// call ReadProfileStr may call it.
ProfileDocument LoadProfile();

// A value read as ReadProfileInt reads it: decimal as atoi does it (leading
// blanks, a sign, digits up to the first non-digit; none give 0), clamped to
// the int range instead of undefined on overflow.
int ProfileDecimal(const char* text);

}  // namespace corsyn
