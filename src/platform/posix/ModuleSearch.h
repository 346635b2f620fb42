// Where the POSIX backend looks for driver module files.
#pragma once

#include <string>
#include <vector>

namespace tavrin::platform {

// The absolute $TAVRIN_DRIVER_DIR (when set), the driver directory of the installation the
// binary holding the library belongs to, then the directory of that binary.
std::vector<std::string> DriverSearchDirectories();

// Path of the driver module file in the first of those directories that holds it; empty if none.
std::string FindDriverFile(const std::string &fileName);

}  // namespace tavrin::platform
