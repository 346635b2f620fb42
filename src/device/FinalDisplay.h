// The final display of a flat capture: the kept image drawn over the window's client area as
// a bottom-up 8-bit bitmap whose colour table shows grey levels 222 and above as white.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

// First colour-table entry shown as pure white.
constexpr int kFirstWhiteEntry = 222;

// Draws a width x height image (rows top to bottom) into window; nothing for a null window or
// image. Creates the preview resources on first use and keeps them in preview.
void ShowFinalImage(PreviewState &preview, void *window, const std::uint8_t *image, std::uint32_t width,
                    std::uint32_t height);

}  // namespace tavrin
