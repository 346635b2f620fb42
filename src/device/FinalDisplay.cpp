/*
 * Draws a finished grey image into a window by way of a bottom-up copy. The first successful call
 * builds the colour table and palette in the caller's PreviewState, and later calls reuse them.
 * The size fields and the copy buffer change only when the image dimensions do, but the pixels are
 * copied afresh on each call that gets as far as drawing.
 */
#include "device/FinalDisplay.h"

#include <cstring>
#include <new>

#include "platform/Display.h"

namespace tavrin {

namespace {

bool CreatePreview(PreviewState &preview) {
    auto description = std::unique_ptr<platform::BitmapDescription>(new (std::nothrow) platform::BitmapDescription);
    if (!description) return false;
    // Entry 221 stays grey 221, while entries 222 to 255 all become 255, which whitens the light
    // background without touching the image bytes.
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(i < kFirstWhiteEntry ? i : 255);
        description->colours[i] = platform::ColourEntry{g, g, g, 0};
    }
    preview.description = std::move(description);
    preview.palette.reset(platform::CreateGreyPalette());  // drawing goes on without one
    return true;
}

}  // namespace

void ShowFinalImage(PreviewState &preview, void *window, const std::uint8_t *image, std::uint32_t width,
                    std::uint32_t height) {
    if (!window || !image || width == 0 || height == 0) return;
    if (!preview.description && !CreatePreview(preview)) return;
    platform::BitmapDescription &d = *preview.description;
    if (d.width != static_cast<std::int32_t>(width) || d.height != static_cast<std::int32_t>(height)) {
        d.width = static_cast<std::int32_t>(width);
        d.height = static_cast<std::int32_t>(height);
        d.imageSize = width * height;
    }
    if (preview.bottomUp.empty() || preview.copyWidth != width || preview.copyHeight != height) {
        try {
            std::vector<std::uint8_t>(std::size_t{width} * height).swap(preview.bottomUp);
        } catch (const std::bad_alloc &) {
            // The allocation throws before the swap, so the old buffer is still there. Emptying it
            // makes the next call try the allocation again.
            preview.bottomUp.clear();
            preview.copyWidth = preview.copyHeight = 0;
            return;  // nothing to draw from; the capture itself is unaffected
        }
        preview.copyWidth = width;
        preview.copyHeight = height;
    }
    // With height 3, image row 0 lands in copy row 2 and image row 2 in copy row 0.
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(preview.bottomUp.data() + std::size_t{height - 1 - row} * width, image + std::size_t{row} * width,
                    width);
    platform::StretchToWindow(window, d, preview.bottomUp.data(), preview.palette.get());
}

}  // namespace tavrin
