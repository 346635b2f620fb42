/*
 * Keeps one error value per thread, zero until that thread sets it.
 */
#include "platform/Platform.h"

namespace tavrin::platform {

namespace {
thread_local std::uint32_t lastError = 0;
}

void SetLastErrorValue(std::uint32_t value) { lastError = value; }
std::uint32_t GetLastErrorValue() { return lastError; }

}  // namespace tavrin::platform
