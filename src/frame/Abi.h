// Helpers of the thin C layer: every Tavrin_* function reports its result as the thread's
// last-error value before returning it; a null handle returns 1 and leaves it alone.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace tavrin {

inline std::uint32_t Report(std::uint32_t code) {
    platform::SetLastErrorValue(code);
    return code;
}

}  // namespace tavrin

// Every exported function body is wrapped so that no exception crosses the C boundary; an
// allocation failure reports "out of memory", anything else "bad argument".
#define TAVRIN_GUARDED_BEGIN try {
#define TAVRIN_GUARDED_END_TAVRIN                          \
    }                                                      \
    catch (const std::bad_alloc &) {                       \
        return ::tavrin::Report(TAVRIN_ERR_NO_MEMORY);     \
    }                                                      \
    catch (...) {                                          \
        return ::tavrin::Report(TAVRIN_ERR_BAD_ARGUMENT);  \
    }
