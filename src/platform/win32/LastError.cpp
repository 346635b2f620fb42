/*
 * Passes the last-error value through to the calling thread's Win32 error slot.
 */
#include <windows.h>

#include "platform/Platform.h"

namespace tavrin::platform {

void SetLastErrorValue(std::uint32_t value) { ::SetLastError(value); }
std::uint32_t GetLastErrorValue() { return ::GetLastError(); }

}  // namespace tavrin::platform
