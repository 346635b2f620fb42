// Release of the buffers the library hands to the application. Every buffer of a ScanImage,
// TemplateSet or SegmentedImage that the library fills comes from std::malloc; the release
// takes the function that returns a block, so that a test can watch what is released.
#pragma once

#include "tavrin.h"

namespace tavrin {

using ReleaseFn = void (*)(void *);

void ReleaseImage(ScanImage *image, ReleaseFn release);
// Overwrites every template with zeros before releasing it.
void ReleaseTemplates(TemplateSet *set, ReleaseFn release);
void ReleaseSegmentedImage(SegmentedImage *seg, ReleaseFn release);

}  // namespace tavrin
