// The FPD_ template utilities on arbitrary templates in exactly-sized heap blocks:
// FPD_ConvertFeature, FPD_TempletResize, FPD_UpdateTemplate, FPD_GetCCDistance,
// FCD_GetMinVersion, and FPD_CalcQuality with a small image.
//
// Input: operation byte (0 convert, 1 resize, 2 update, 3 distance, 4 quality, 5 all of
// them), resize size byte, image side byte, then template A, template B, image pixels (the
// rest, repeated to fill the image).
#include <algorithm>
#include <vector>

#include "FuzzCommon.h"
#include "tavrin.h"

using fuzz::Buffer;

namespace {

int CCValue(std::uint8_t b) { return (b & 0x80) ? -(b & 0x7F) : (b & 0x7F); }

bool HasVector(const Buffer &t) {
    const std::uint8_t *h = t.data();
    return (h[fuzz::kFlagsAt] & fuzz::kVectorFlag) && t.size >= 32 + 4 * std::size_t(h[fuzz::kCountAt]) + 48;
}

// A copy of t in a block of exactly `size` bytes (zero-padded or cut).
Buffer Resized(const Buffer &t, std::size_t size) {
    Buffer out(size);
    std::memcpy(out.data(), t.data(), std::min(size, t.size));
    return out;
}

void Convert(const Buffer &t) {
    Buffer work(t.data(), t.size);
    std::int32_t size = -7;
    const int r = FPD_ConvertFeature(work.data(), &size);
    if (!(t.data()[fuzz::kFlagsAt] & fuzz::kLegacyFlag)) {
        FUZZ_CHECK(r == 1, r);
        FUZZ_CHECK(size == -7 && std::memcmp(work.data(), t.data(), t.size) == 0, size);
        return;
    }
    FUZZ_CHECK(r == 0, r);
    FUZZ_CHECK(size == 32 + 4 * t.data()[fuzz::kCountAt], size);
    FUZZ_CHECK(work.data()[fuzz::kFlagsAt] == (t.data()[fuzz::kFlagsAt] & ~fuzz::kLegacyFlag), work.data()[20]);
}

void Resize(const Buffer &t, int newSize) {
    const int n = t.data()[fuzz::kCountAt];
    const int m = (newSize - 32) / 4;
    // When the source fits, newSize bytes of it are read: the caller's block holds them.
    const Buffer src = m >= n ? Resized(t, std::max<std::size_t>(t.size, static_cast<std::size_t>(newSize)))
                              : Buffer(t.data(), t.size);
    Buffer dst(static_cast<std::size_t>(std::max(newSize, 0)));
    const int r = FPD_TempletResize(dst.data(), src.data(), newSize);
    if (newSize % 16 != 0 || newSize < 32) {
        FUZZ_CHECK(r == 1, r, newSize);
        return;
    }
    if (n > 92) {
        FUZZ_CHECK(r == 2, r, n);
        return;
    }
    FUZZ_CHECK(r == 0, r);
    // The compact layout keeps minutiae in the header; only the usual layouts are checked.
    if (src.data()[fuzz::kCapacityAt] == fuzz::kCompactCapacity) return;
    const std::uint8_t *d = dst.data();
    const std::uint8_t *s = src.data();
    FUZZ_CHECK(d[fuzz::kFlagsAt] == (s[fuzz::kFlagsAt] & ~fuzz::kVectorFlag), d[fuzz::kFlagsAt]);
    if (m >= n) {
        // Header and minutiae copied as they are, but for the vector flag; past them (where
        // the vector, now flagged absent, and a legacy block lie) the record holds the
        // source's bytes or zeros.
        const std::size_t own = 32 + 4 * static_cast<std::size_t>(n);
        FUZZ_CHECK(std::memcmp(d, s, 20) == 0);
        FUZZ_CHECK(std::memcmp(d + 21, s + 21, own - 21) == 0, newSize);
        for (std::size_t i = own; i < static_cast<std::size_t>(newSize); ++i)
            FUZZ_CHECK(d[i] == 0 || d[i] == s[i], static_cast<long long>(i));
        return;
    }
    FUZZ_CHECK(d[fuzz::kCountAt] == m, d[fuzz::kCountAt], m);
    // The kept minutiae are the source minutiae of the m smallest keys b1^2 + b2^2, ordered
    // by signed byte 1 descending.
    std::vector<fuzz::Point> source;
    std::vector<int> sourceKeys, keptKeys;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t *q = s + 32 + 4 * i;
        source.push_back(fuzz::DecodePoint(q));
        sourceKeys.push_back(q[1] * q[1] + q[2] * q[2]);
    }
    int previous = 1 << 20;
    for (int i = 0; i < m; ++i) {
        const std::uint8_t *q = d + 32 + 4 * i;
        const int v = (q[3] & 0x80) ? -q[1] : q[1];
        FUZZ_CHECK(v <= previous, v, previous);
        previous = v;
        const fuzz::Point p = fuzz::DecodePoint(q);
        FUZZ_CHECK(std::find(source.begin(), source.end(), p) != source.end(), i);
        keptKeys.push_back(q[1] * q[1] + q[2] * q[2]);
    }
    std::sort(sourceKeys.begin(), sourceKeys.end());
    std::sort(keptKeys.begin(), keptKeys.end());
    FUZZ_CHECK(std::equal(keptKeys.begin(), keptKeys.end(), sourceKeys.begin()), m);
}

void Update(const Buffer &t) {
    const int n = t.data()[fuzz::kCountAt];
    const int kept = std::min(n, 80);
    // The caller's block holds the template and room for the vector of the kept minutiae.
    Buffer work = Resized(t, std::max<std::size_t>(t.size, 32 + 4 * std::size_t(kept) + 48));
    const bool compact = t.data()[fuzz::kCapacityAt] == fuzz::kCompactCapacity;
    FUZZ_CHECK(FPD_UpdateTemplate(work.data()) == 0);
    if (compact) {
        FUZZ_CHECK(std::memcmp(work.data(), t.data(), t.size) == 0);
        return;
    }
    const std::uint8_t *w = work.data();
    FUZZ_CHECK(w[fuzz::kCountAt] == kept, w[fuzz::kCountAt], kept);
    FUZZ_CHECK(w[fuzz::kFlagsAt] & fuzz::kVectorFlag, w[fuzz::kFlagsAt]);
    if (n < 81) FUZZ_CHECK(w[fuzz::kCapacityAt] == 80, w[fuzz::kCapacityAt]);
    // A refreshed template is at distance 0 from itself, and refreshing again changes nothing.
    const Buffer once(w, 32 + 4 * std::size_t(kept) + 48);
    FUZZ_CHECK(FPD_GetCCDistance(once.data(), once.data()) == 0);
    if (w[fuzz::kFlagsAt] == 205) return;  // the next refresh resets that flags value
    Buffer twice(once.data(), once.size);
    FUZZ_CHECK(FPD_UpdateTemplate(twice.data()) == 0);
    // ... except the capacity code, which now follows from the count of at most 80.
    FUZZ_CHECK(twice.data()[fuzz::kCapacityAt] == 80, twice.data()[fuzz::kCapacityAt]);
    twice.data()[fuzz::kCapacityAt] = once.data()[fuzz::kCapacityAt];
    FUZZ_CHECK(std::memcmp(twice.data(), once.data(), once.size) == 0, kept);
}

void Distance(const Buffer &a, const Buffer &b) {
    const int d = FPD_GetCCDistance(a.data(), b.data());
    const auto noRoom = [](const Buffer &t) {
        return t.data()[fuzz::kCapacityAt] == fuzz::kCompactCapacity && t.data()[fuzz::kCountAt] > 44;
    };
    if (noRoom(a) || noRoom(b)) {
        FUZZ_CHECK(d == -1, d);
        return;
    }
    if (!HasVector(a) || !HasVector(b)) return;
    const std::uint8_t *va = a.data() + 32 + 4 * a.data()[fuzz::kCountAt];
    const std::uint8_t *vb = b.data() + 32 + 4 * b.data()[fuzz::kCountAt];
    int expected = 0;
    for (int r = 0; r < 48; ++r) expected += std::abs(CCValue(va[r]) - CCValue(vb[r]));
    FUZZ_CHECK(d == expected, d, expected);
    FUZZ_CHECK(FPD_GetCCDistance(b.data(), a.data()) == d, d);
}

void Quality(const Buffer &t, int side, const std::uint8_t *pixels, std::size_t count) {
    Buffer image(static_cast<std::size_t>(side) * side);
    for (std::size_t i = 0; i < image.size; ++i) image.data()[i] = count ? pixels[i % count] : 255;
    const int q = FPD_CalcQuality(side, side, image.data(), t.data());
    FUZZ_CHECK(q >= 0 && q <= 99, q);
    const int none = FPD_CalcQuality(side, side, image.data(), nullptr);
    FUZZ_CHECK(none >= 0 && none <= 99, none);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Cursor in(data, size);
    const int operation = in.Byte() % 6;
    const int newSize = static_cast<std::int8_t>(in.Byte()) * 4 + 400;  // 0..912 around 400, any residue
    const int side = 8 + in.Byte() % 57;                                  // 8..64 pixels
    const Buffer a = fuzz::TakeTemplate(in);
    const Buffer b = fuzz::TakeTemplate(in);

    FUZZ_CHECK(FCD_GetMinVersion(a.data()) == (a.data()[20] << 8) + a.data()[21]);
    const bool all = operation == 5;
    if (all || operation == 0) Convert(a);
    if (all || operation == 1) Resize(a, newSize);
    if (all || operation == 2) Update(a);
    if (all || operation == 3) Distance(a, b);
    if (all || operation == 4) Quality(a, side, in.Here(), in.Left());
    return 0;
}
