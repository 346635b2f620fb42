#include "common/WideVectors.h"

#include <cstdlib>

namespace tavrin {

namespace {

bool Probe() {
#if TAVRIN_HAS_WIDE
    if (std::getenv("TAVRIN_NO_WIDE_VECTORS") != nullptr) return false;
    __builtin_cpu_init();
    // Also true only when the system saves the 256-bit registers (the compiler's check
    // includes the operating system's support).
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace

bool WideVectorsAvailable() {
    static const bool available = Probe();  // a fact about the machine, fixed for the process
    return available;
}

}  // namespace tavrin
