/*
 * Turns each interior block that has a ridge direction into a 24-value grey profile across the
 * ridges. The class offsets are first flattened into pointer steps for this image's width; each
 * block is then anchored, sampled as 24 means of 8 pixels and smoothed. Blocks whose full reach
 * lies inside the image use the flattened steps, while the others clamp every point.
 */
#include "minutiae/SampleRidgeSignatures.h"

#include <algorithm>
#include <cstddef>

namespace tavrin {

// With a reach of -13..+12, block 1 anchors at 13 and touches pixel 0; block blocks - 2 anchors at
// 8 * blocks - 13 and touches 8 * blocks - 1.
int SignatureAnchor(int block, int blocks) {
    if (block == 1) return 8 * block + 5;
    if (block == blocks - 2) return 8 * block + 3;
    return 8 * block + 4;
}

// The end samples have a single neighbour, so they average two values. Raw means of bytes stay
// within 0..255, so the narrowing loses nothing.
RidgeSignature SmoothSignature(const std::array<int, kSignatureLength> &raw) {
    RidgeSignature sig;
    constexpr int last = kSignatureLength - 1;
    sig.sample[0] = static_cast<std::uint8_t>((raw[0] + raw[1]) / 2);
    for (int k = 1; k < last; ++k) sig.sample[k] = static_cast<std::uint8_t>((raw[k - 1] + raw[k] + raw[k + 1]) / 3);
    sig.sample[last] = static_cast<std::uint8_t>((raw[last - 1] + raw[last]) / 2);
    return sig;
}

void SampleRidgeSignatures(ConstByteMap image, ConstByteMap blockClasses, std::span<RidgeSignature> signatures,
                           ScratchArena *scratch) {
    if (image.empty() || blockClasses.empty() || signatures.size() < blockClasses.size()) return;
    const int columns = blockClasses.width, rows = blockClasses.height;
    const int w = image.width, h = image.height;
    // Sample points of every class as offsets into the image rows.
    const ScratchScope scope(scratch);
    ScratchBuffer<std::ptrdiff_t> linear(scratch, static_cast<std::size_t>(kDirectionClasses) * kSignatureLength * kSignatureSteps);
    for (int d = 0; d < kDirectionClasses; ++d)
        for (int k = 0; k < kSignatureLength; ++k)
            for (int i = 0; i < kSignatureSteps; ++i) {
                const SampleOffset &o = RidgeSampleOffsets(d)[k][i];
                // Depends on the row width: class 4, sample 0, step 0 is (-13, -4), which gives
                // -413 when w is 100.
                linear[(d * kSignatureLength + k) * kSignatureSteps + i] = static_cast<std::ptrdiff_t>(o.dy) * w + o.dx;
            }
    for (int r = 1; r <= rows - 2; ++r) {
        const int y = SignatureAnchor(r, rows);
        const bool rowInside = y + kSampleMinOffset >= 0 && y + kSampleMaxOffset < h;
        for (int c = 1; c <= columns - 2; ++c) {
            const int d = blockClasses.at(c, r);
            // Must come before the lookups: class 8 would index past linear, and
            // RidgeSampleOffsets would wrap it to class 0.
            if (d >= kNoDirectionClass) continue;
            const int x = SignatureAnchor(c, columns);
            const SignatureOffsets &offsets = RidgeSampleOffsets(d);
            std::array<int, kSignatureLength> raw{};
            // Tests the reach over all classes, so one check per block covers its 192 unclamped
            // reads.
            if (rowInside && x + kSampleMinOffset >= 0 && x + kSampleMaxOffset < w) {
                const std::uint8_t *anchor = image.data + static_cast<std::ptrdiff_t>(y) * w + x;
                const std::ptrdiff_t *point = linear.data() + static_cast<std::size_t>(d) * kSignatureLength * kSignatureSteps;
                for (int k = 0; k < kSignatureLength; ++k, point += kSignatureSteps) {
                    int sum = 0;
                    for (int i = 0; i < kSignatureSteps; ++i) sum += anchor[point[i]];
                    raw[k] = sum / kSignatureSteps;
                }
            } else {
                for (int k = 0; k < kSignatureLength; ++k) {
                    int sum = 0;
                    for (const SampleOffset &o : offsets[k])
                        sum += image.at(std::clamp(x + o.dx, 0, w - 1), std::clamp(y + o.dy, 0, h - 1));
                    raw[k] = sum / kSignatureSteps;
                }
            }
            signatures[static_cast<std::size_t>(r) * columns + c] = SmoothSignature(raw);
        }
    }
}

}  // namespace tavrin
