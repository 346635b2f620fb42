#include "extract/PrepareImage.h"

#include <cstdint>
#include <vector>

#include "common/BoxMean.h"
#include "extract/BuildForegroundMask.h"
#include "extract/NormaliseContrast.h"

namespace tavrin {

void PrepareImage(ByteMap image, ByteMap foregroundMask, const ExtractionGeometry &geometry, ScratchArena *scratch) {
    if (image.empty() || image.width != geometry.width || image.height != geometry.height ||
        foregroundMask.width != geometry.halfWidth() || foregroundMask.height != geometry.halfHeight())
        return;
    const int w = image.width;
    const int h = image.height;

    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> smoothed(scratch, image.size()), mask(scratch, image.size()), normalised(scratch, image.size()),
        mean(scratch, image.size());
    ByteMap smoothedMap(smoothed.data(), w, h), maskMap(mask.data(), w, h), normalisedMap(normalised.data(), w, h);
    ByteMap meanMap(mean.data(), w, h);  // the 11 x 11 mean serves the mask and the normalisation

    BoxMean(image, smoothedMap, 1);
    BuildForegroundMask(smoothedMap, maskMap, meanMap, scratch);

    // Even rows and columns of the mask, placed where the padded frame puts them.
    const int left = geometry.padLeft / 2;
    const int top = geometry.padTop / 2;
    for (int y = 0; y < h; y += 2) {
        const std::uint8_t *m = maskMap.row(y);
        std::uint8_t *f = foregroundMask.row(top + y / 2) + left;
        for (int x = 0; x < w; x += 2) f[x / 2] = m[x];
    }

    NormaliseContrast(normalisedMap, smoothedMap, maskMap, meanMap, scratch);
    BoxMean(normalisedMap, image, 1);
}

}  // namespace tavrin
