// The crop of a two-finger image: the part of the source that is not blank, with a margin of
// 20 pixels. A row (column) is blank when at least 95 % of its pixels are exactly 255.
#pragma once

#include <cstdint>

#include "common/ByteMap.h"

namespace tavrin {

// The crop holds source rows top .. bottom - 1 and columns left .. right - 1.
struct CropBox {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Never empty for a non-empty source: an all-blank source gives the whole image.
CropBox FindCropBox(ConstByteMap source);

// Copies the box out of the source; `crop` is box.width() x box.height().
void CopyCrop(ConstByteMap source, const CropBox &box, ByteMap crop);

}  // namespace tavrin
