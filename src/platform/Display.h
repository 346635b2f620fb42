// Drawing the final image of a flat capture into the application's window.
#pragma once

#include <cstdint>

namespace tavrin::platform {

struct ColourEntry {
    std::uint8_t blue, green, red, reserved;
};

// Description of an 8-bit bottom-up bitmap with its colour table.
struct BitmapDescription {
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows stored bottom-up
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;  // none
    std::uint32_t imageSize = 0;    // width * height
    std::uint32_t coloursUsed = 256;
    std::uint32_t coloursImportant = 256;
    ColourEntry colours[256]{};
};

// A logical palette object; null when none.
using PaletteHandle = void *;

// A palette of 256 greys (i, i, i), version 0x300. Null when it cannot be created.
PaletteHandle CreateGreyPalette();
void DeletePalette(PaletteHandle palette);

// Stretches the bitmap over the whole client area of the window (halftone stretch, source copy,
// colours from the bitmap's colour table), with the palette selected and realised for the
// drawing. bottomUp holds width * height bytes, the last image row first. Nothing happens for a
// null window. On POSIX the window is a TavrinDisplaySurface.
void StretchToWindow(void *window, const BitmapDescription &description, const std::uint8_t *bottomUp,
                     PaletteHandle palette);

}  // namespace tavrin::platform
