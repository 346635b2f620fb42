// Loading scanner driver modules. Modules are named by their Windows file name ("rdrva.dll");
// each backend maps that to its own form and search order.
#pragma once

#include <string>

namespace tavrin::platform {

// Opaque handle of a loaded module; null when none.
using ModuleHandle = void *;

// Loads a driver module by file name. POSIX: "rdrva.dll" becomes "librdrva.so", looked up in
// $TAVRIN_DRIVER_DIR (only when it is an absolute path), then in the installation's driver
// directory (<libdir>/tavrin/drivers beside the library), then in the directory of the library
// itself, then in the absolute directories of the system's library search, and loaded by its
// full path; never from the current directory. Null when the module cannot be found or loaded.
ModuleHandle LoadDriverModule(const std::string &fileName);

// Address of an exported symbol, or null.
void *FindModuleSymbol(ModuleHandle module, const char *name);

// Unloads a module loaded by LoadDriverModule; null is ignored.
void UnloadDriverModule(ModuleHandle module);

// The file name a module has on this platform ("rdrva.dll" -> "librdrva.so" on POSIX).
std::string PlatformModuleName(const std::string &fileName);

}  // namespace tavrin::platform
