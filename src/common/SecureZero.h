#pragma once

#include <cstddef>

namespace tavrin {

// Overwrites size bytes with zeros in a way the optimiser cannot remove, even when the
// memory is freed right afterwards.
void SecureZero(void *data, std::size_t size);

}  // namespace tavrin
