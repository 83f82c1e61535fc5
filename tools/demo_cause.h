// Why the demo could not create its database, as far as a host can see it.
#pragma once

#include <string>

// The library keeps no cause of a failure, so the demo checks what it can
// itself, in the order the work needs it: the library's configuration file
// and a loaded client, then, for a database the embedded engine opens (a
// path without a host), the engine's lock directory, the database's
// directory and file. Names the first thing found wrong; when nothing is,
// says what was checked.
std::string CreateFailureCause(const std::string& database);
