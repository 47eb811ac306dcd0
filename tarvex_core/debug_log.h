#pragma once
// The core's debug log `core_debug.log` in the data folder: the lines the application sends for
// diagnostics in the field, each stamped with the time. Moved aside to ".old" past 5 MiB.

#include <string>

namespace tarvex::corelib {

void appendDebugLine(const std::string& line);

}  // namespace tarvex::corelib
