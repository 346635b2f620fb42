// On Windows the library leaves its last-error value to the system (GetLastError) and exports
// no Tavrin_GetLastError; tests read it under the same name on every platform.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

inline std::uint32_t Tavrin_GetLastError() { return ::GetLastError(); }
#endif
