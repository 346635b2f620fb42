// The thinning and the skeleton clean-up on bit planes: one bit per pixel, 64 columns to a
// word, so that the rules of a pass run for 64 pixels with a few word operations.
//
// This works for the binary ridge maps of the extraction, where every pixel is 0 (ridge) or
// at least 200 (valley): ridge and valley are then all the byte passes ever tell apart at the
// start of an iteration, and what a pass does is a function of that alone.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

// The state of the thinning of one map: per pixel, open (a ridge pixel the iteration has not
// changed yet), gone (valley, or deleted in an earlier iteration) or neither (changed in this
// iteration); and the pixels deleted in this iteration.
class RidgeBits {
public:
    // Reads the map. Valid() is false when a pixel lies strictly between 0 and 200. The planes
    // come from scratch when given (within the caller's scope).
    explicit RidgeBits(ConstByteMap image, ScratchArena *scratch = nullptr);

    bool Valid() const { return valid_; }
    // Thinning as ThinSkeleton does it; returns the number of iterations run.
    int Thin();
    // CleanSkeleton over the working area (the map less its 8-pixel frame) on the thinned bits.
    void Clean();
    // Writes 1 for every open pixel and 0 for every other one.
    void Write(ByteMap image) const;

private:
    // Row y of a plane: bit j of word i is column 64i + j.
    std::uint64_t *Open(int y) { return open_.data() + Index(y); }
    std::uint64_t *Gone(int y) { return gone_.data() + Index(y); }
    std::uint64_t *Deleted(int y) { return deleted_.data() + Index(y); }
    const std::uint64_t *Open(int y) const { return open_.data() + Index(y); }

    // A zero word before and after the words of every row.
    std::size_t Index(int y) const { return static_cast<std::size_t>(y) * (words_ + 2) + 1; }
    template <bool kVertical>
    bool Pass();
    void Settle(int y);

    int width_, height_, words_;
    bool valid_ = true;
    ScratchBuffer<std::uint64_t> open_, gone_, deleted_;
    ScratchBuffer<std::uint64_t> work_;     // the columns of the working area, per word
    ScratchBuffer<std::uint64_t> inImage_;  // the columns of the map, per word
};

}  // namespace tavrin
