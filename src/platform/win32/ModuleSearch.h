// Where the Windows backend looks for driver module files, and the text conversions it needs.
// Paths travel through the platform interface as UTF-8 and are handed to the wide-character
// system calls, so that directories with non-ASCII names work.
#pragma once

#include <string>
#include <vector>

namespace tavrin::platform {

std::wstring Widen(const std::string &utf8);
std::string Narrow(const std::wstring &wide);

// A fully qualified path: a drive letter with a separator ("C:\", "C:/") or a UNC path
// ("\\server\share"). "\dir" (relative to the current drive) and "C:dir" (relative to that
// drive's current directory) are not: both depend on the current directory.
bool IsAbsoluteWindowsPath(const std::wstring &path);

// The value of $TAVRIN_DRIVER_DIR when it is set to a fully qualified path; else empty.
std::wstring AbsoluteDriverDirectory();

// The directory of the module (DLL or program) this code is linked into; empty if unknown.
std::wstring OwnModuleDirectory();

// Path of the driver module file in $TAVRIN_DRIVER_DIR or in the directory of the module
// holding the library, the first that has it; empty if none does.
std::wstring FindDriverFileW(const std::string &fileName);

}  // namespace tavrin::platform
