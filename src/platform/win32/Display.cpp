/*
 * Creates a grey GDI palette and paints a caller's bitmap into a window. The caller owns the
 * palette: it comes from CreateGreyPalette, can serve repeated StretchToWindow calls, and is
 * released through DeletePalette. Nothing is kept between calls.
 */
#include "platform/Display.h"

#include <windows.h>

// Windows display: the window handle is an HWND. The bitmap is stretched over the window's
// client area with the halftone mode and the grey palette selected in the foreground.

namespace tavrin::platform {

namespace {

// Same leading layout as LOGPALETTE, whose own array has one entry, so a pointer to this can be
// passed in its place.
struct GreyLogPalette {
    WORD version;
    WORD entries;
    PALETTEENTRY colours[256];
};

// BITMAPINFO with room for a full 256-colour table, which must follow the header directly.
struct Bitmap256 {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

}  // namespace

PaletteHandle CreateGreyPalette() {
    GreyLogPalette logical{};
    logical.version = 0x300;
    logical.entries = 256;
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<BYTE>(i);
        logical.colours[i] = PALETTEENTRY{g, g, g, 0};
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE *>(&logical));
}

void DeletePalette(PaletteHandle palette) {
    if (palette) DeleteObject(static_cast<HPALETTE>(palette));
}

void StretchToWindow(void *window, const BitmapDescription &description, const std::uint8_t *bottomUp,
                     PaletteHandle palette) {
    const auto hwnd = static_cast<HWND>(window);
    if (!hwnd || !bottomUp || description.width <= 0 || description.height <= 0) return;
    Bitmap256 bitmap{};
    bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.header.biWidth = description.width;
    // A positive height tells GDI that the first row in memory is the bottom one, matching
    // bottomUp; a negative one would mean top-down.
    bitmap.header.biHeight = description.height;
    bitmap.header.biPlanes = description.planes;
    bitmap.header.biBitCount = description.bitCount;
    bitmap.header.biCompression = description.compression;
    bitmap.header.biSizeImage = description.imageSize;
    bitmap.header.biClrUsed = description.coloursUsed;
    bitmap.header.biClrImportant = description.coloursImportant;
    for (int i = 0; i < 256; ++i) {
        const ColourEntry &c = description.colours[i];
        bitmap.colours[i] = RGBQUAD{c.blue, c.green, c.red, 0};
    }

    HDC dc = GetDC(hwnd);
    if (!dc) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    HPALETTE previous = nullptr;
    if (palette) {
        // Realizing maps the selected palette to the system's colours, so it has to come before
        // drawing.
        previous = SelectPalette(dc, static_cast<HPALETTE>(palette), FALSE);
        RealizePalette(dc);
    }
    SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, 0, description.width,
                  description.height, bottomUp, reinterpret_cast<const BITMAPINFO *>(&bitmap), DIB_RGB_COLORS,
                  SRCCOPY);
    // A palette still selected into a device context cannot be deleted properly, so the old one
    // goes back before the release.
    if (previous) SelectPalette(dc, previous, FALSE);
    ReleaseDC(hwnd, dc);
}

}  // namespace tavrin::platform
