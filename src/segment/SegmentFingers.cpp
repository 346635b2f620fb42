#include "segment/SegmentFingers.h"

#include <algorithm>
#include <new>
#include <vector>

#include "segment/CloseMask.h"
#include "segment/CountFingerBlobs.h"
#include "segment/CropSource.h"
#include "segment/CutOutFinger.h"
#include "segment/FingerMask.h"
#include "segment/ReduceByFive.h"
#include "common/BoxMean.h"
#include "segment/SelectFingers.h"
#include "segment/SignedDistanceMap.h"
#include "segment/SmallComponents.h"
#include "segment/Watershed.h"

namespace tavrin {

namespace {

using Bytes = std::vector<std::uint8_t>;

ByteMap View(Bytes &b, int w, int h) { return ByteMap(b.data(), w, h); }

// A target may be larger than the source: the cut-out samples only inside the crop and
// leaves the rest of the window white.
bool TargetFits(const FingerTarget &t) {
    const int w = EffectiveTargetSide(t.width), h = EffectiveTargetSide(t.height);
    return t.pixels != nullptr && static_cast<std::size_t>(w) * static_cast<std::size_t>(h) <= t.capacity;
}

int Segment(ConstByteMap source, FingerTarget &first, FingerTarget &second, const SegmentObserver *observer) {
    const auto show = [observer](std::string_view stage, ConstByteMap image) {
        if (observer) (*observer)(stage, image);
    };
    FingerTarget *targets[2] = {&first, &second};
    for (FingerTarget *t : targets) {
        t->width = EffectiveTargetSide(t->width);
        t->height = EffectiveTargetSide(t->height);
        std::fill(t->pixels, t->pixels + static_cast<std::size_t>(t->width) * t->height, std::uint8_t{255});
    }

    const CropBox box = FindCropBox(source);
    const int cw = box.width(), ch = box.height();
    Bytes crop(static_cast<std::size_t>(cw) * ch);
    CopyCrop(source, box, View(crop, cw, ch));
    show("crop", View(crop, cw, ch));

    const int rw = ReducedSize(cw), rh = ReducedSize(ch);
    const std::size_t rn = static_cast<std::size_t>(rw) * rh;
    Bytes reduced(rn), mask(rn);
    ReduceByFive(View(crop, cw, ch), WhitenessThreshold(View(crop, cw, ch)), View(reduced, rw, rh));
    show("reduced", View(reduced, rw, rh));
    BuildFingerMask(View(reduced, rw, rh), View(mask, rw, rh));
    RemoveSmallComponents(View(mask, rw, rh));
    CloseMask(View(mask, rw, rh));
    show("mask", View(mask, rw, rh));

    Bytes distance(rn), smoothed(rn), fingerMap(rn);
    SignedDistanceMap(View(mask, rw, rh), View(distance, rw, rh));
    show("distance", View(distance, rw, rh));
    BoxMean(View(distance, rw, rh), View(smoothed, rw, rh), 15);
    show("distance_smoothed", View(smoothed, rw, rh));
    std::vector<std::int32_t> basins(rn);
    const int basinCount = Watershed(View(smoothed, rw, rh), Int32Map(basins.data(), rw, rh));
    if (observer) {
        Bytes basinImage(rn);
        BasinImage(ConstInt32Map(basins.data(), rw, rh), View(basinImage, rw, rh));
        show("basins", View(basinImage, rw, rh));
    }
    const std::vector<RegionRecord> fingers =
        SelectFingers(View(mask, rw, rh), ConstInt32Map(basins.data(), rw, rh), basinCount, View(fingerMap, rw, rh));
    show("fingers", View(fingerMap, rw, rh));

    for (FingerTarget *t : targets) std::fill(t->placement, t->placement + 8, 0);
    // More than two fingers, whether as selected heads or as separate finger-sized blobs of
    // the mask. The fingertips of a four-finger slap each cover only a few percent of its
    // wide crop, below the selection's 5 % region size, so the selection alone keeps few or
    // none of them and would answer "no finger" or "one finger" for four clear fingers.
    if (fingers.size() >= 3 || CountFingerBlobs(View(mask, rw, rh)) >= 3) return kSegmentTooMany;
    if (fingers.empty()) return kSegmentNoFinger;

    const CutOutInput input{View(crop, cw, ch), box, View(reduced, rw, rh), View(fingerMap, rw, rh)};
    Bytes upright(observer ? rn : 0);
    for (std::size_t k = 0; k < fingers.size(); ++k) {
        FingerTarget &t = *targets[k];
        const ByteMap view = observer ? View(upright, rw, rh) : ByteMap{};
        CutOutFinger(input, static_cast<int>(k) + 1, fingers[k], ByteMap(t.pixels, t.width, t.height), t.placement, view);
        if (observer) show(k == 0 ? "upright_1" : "upright_2", view);
    }
    return fingers.size() == 1 ? kSegmentOneFinger : kSegmentTwoFingers;
}

}  // namespace

int SegmentFingers(ConstByteMap source, FingerTarget &first, FingerTarget &second, const SegmentObserver *observer) {
    if (source.empty() || source.width > kSegmentMaxSide || source.height > kSegmentMaxSide) return kSegmentRefused;
    if (!TargetFits(first) || !TargetFits(second)) return kSegmentRefused;
    try {
        return Segment(source, first, second, observer);
    } catch (const std::bad_alloc &) {
        return kSegmentNoMemory;
    }
}

}  // namespace tavrin
