// Where the POSIX backend looks for driver module files.
#pragma once

#include <string>
#include <vector>

namespace tavrin::platform {

// The directories the dynamic loader itself would search for a bare library name, absolute
// ones only: the elements of $LD_LIBRARY_PATH (not in set-user-ID programs), the directories
// of /etc/ld.so.conf and its includes, then the loader's built-in directories.
std::vector<std::string> SystemLibraryDirectories();

// Every directory a driver module is looked up in, in order, each absolute and listed once:
// the absolute $TAVRIN_DRIVER_DIR (when set), the driver directory of the installation the
// binary holding the library belongs to, the directory of that binary, then
// SystemLibraryDirectories().
std::vector<std::string> DriverSearchDirectories();

// Path of the driver module file in the first of those directories that holds it; empty if none.
std::string FindDriverFile(const std::string &fileName);

}  // namespace tavrin::platform
