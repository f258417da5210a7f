// Loud stand-ins for operations whose library or subsystem is not built yet:
// each says so on standard error (once per operation) and its caller reports
// failure.
#pragma once

// Prints "<program>: <what> is not built yet (issue #<issue>)" the first time
// it is called for `what`. Any thread.
void ReportNotBuilt(const char* what, int issue);
