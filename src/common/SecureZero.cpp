#include "common/SecureZero.h"

namespace tavrin {

void SecureZero(void *data, std::size_t size) {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    while (size--) *p++ = 0;
#if defined(__GNUC__)
    // Compiler barrier: the stores above are observable.
    __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

}  // namespace tavrin
