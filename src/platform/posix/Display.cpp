#include "platform/Display.h"

#include <new>
#include <vector>

#include "tavrin.h"

// POSIX display: the window handle points to a TavrinDisplaySurface, an RGB picture of the
// window's client area. The halftone stretch is drawn into it as follows. The bitmap is first
// seen top-down (its last stored row is the top image row) and every source pixel is given its
// colour-table colour. Destination column dx covers source columns [dx*w/W, (dx+1)*w/W) and
// destination row dy covers source rows [dy*h/H, (dy+1)*h/H) (integer division, w x h the
// bitmap, W x H the surface); a range that comes out empty, when enlarging, takes the single
// source pixel at its start. Each destination pixel is the rounded mean colour of the source
// pixels it covers. The palette only matters on palette displays; the surface is true colour.

namespace tavrin::platform {

namespace {

struct GreyPalette {
    std::uint16_t version = 0x300;
    std::uint16_t entries = 256;
    ColourEntry colours[256];
};

struct Span {
    std::uint32_t first;
    std::uint32_t count;
};

std::vector<Span> Spans(std::uint32_t source, std::uint32_t destination) {
    std::vector<Span> spans(destination);
    for (std::uint32_t d = 0; d < destination; ++d) {
        const auto first = static_cast<std::uint32_t>(std::uint64_t{d} * source / destination);
        auto last = static_cast<std::uint32_t>((std::uint64_t{d} + 1) * source / destination);
        if (last <= first) last = first + 1;
        spans[d] = Span{first, last - first};
    }
    return spans;
}

}  // namespace

PaletteHandle CreateGreyPalette() {
    auto *palette = new (std::nothrow) GreyPalette;
    if (!palette) return nullptr;
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(i);
        palette->colours[i] = ColourEntry{g, g, g, 0};
    }
    return palette;
}

void DeletePalette(PaletteHandle palette) { delete static_cast<GreyPalette *>(palette); }

void StretchToWindow(void *window, const BitmapDescription &description, const std::uint8_t *bottomUp,
                     PaletteHandle) {
    auto *surface = static_cast<TavrinDisplaySurface *>(window);
    if (!surface || !surface->Pixels || surface->Width == 0 || surface->Height == 0 || !bottomUp) return;
    if (description.width <= 0 || description.height <= 0) return;
    const auto w = static_cast<std::uint32_t>(description.width);
    const auto h = static_cast<std::uint32_t>(description.height);
    std::vector<Span> columns, rows;
    try {
        columns = Spans(w, surface->Width);
        rows = Spans(h, surface->Height);
    } catch (const std::bad_alloc &) {
        return;  // runs inside a driver callback: nothing may be thrown from here
    }
    std::uint8_t *out = surface->Pixels;
    for (std::uint32_t dy = 0; dy < surface->Height; ++dy) {
        const Span rs = rows[dy];
        for (std::uint32_t dx = 0; dx < surface->Width; ++dx) {
            const Span cs = columns[dx];
            std::uint64_t red = 0, green = 0, blue = 0;
            for (std::uint32_t y = rs.first; y < rs.first + rs.count; ++y) {
                const std::uint8_t *row = bottomUp + std::size_t{h - 1 - y} * w;
                for (std::uint32_t x = cs.first; x < cs.first + cs.count; ++x) {
                    const ColourEntry &c = description.colours[row[x]];
                    red += c.red;
                    green += c.green;
                    blue += c.blue;
                }
            }
            const std::uint64_t n = std::uint64_t{rs.count} * cs.count;
            *out++ = static_cast<std::uint8_t>((red + n / 2) / n);
            *out++ = static_cast<std::uint8_t>((green + n / 2) / n);
            *out++ = static_cast<std::uint8_t>((blue + n / 2) / n);
        }
    }
}

}  // namespace tavrin::platform
