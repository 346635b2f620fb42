// Where the POSIX backend looks for driver module files.
#pragma once

#include <string>
#include <vector>

namespace tavrin::platform {

// The absolute $TAVRIN_DRIVER_DIR (when set), then the directory of the binary holding the library.
std::vector<std::string> DriverSearchDirectories();

// Path of the driver module file in the first of those directories that holds it; empty if none.
std::string FindDriverFile(const std::string &fileName);

}  // namespace tavrin::platform
