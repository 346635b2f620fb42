/*
 * Packs minutiae into four bytes and back, works out where they lie in a template and how long it
 * is, and measures distances and angles between points. The distance and angle functions share two
 * lookup tables, built together on first use and only read afterwards. TemplateLength takes no
 * buffer size, so bytes of unknown origin go through CheckTemplate first, which calls it once the
 * bytes it reads are known to exist.
 */
#include "template/FeatureTemplate.h"

#include <cmath>
#include <cstdlib>

namespace tavrin {

// Coordinates are stored as sign and nine magnitude bits: x = -300 gives 44 in byte 1 and the
// flags 0x80 and 0x20 in byte 3. A magnitude of 512 or more loses its upper bits.
void EncodeMinutia(const Minutia &m, std::uint8_t *out) {
    const int ax = std::abs(m.x);
    const int ay = std::abs(m.y);
    out[0] = static_cast<std::uint8_t>(((m.direction & 0x7F) << 1) | (m.type & 1));
    out[1] = static_cast<std::uint8_t>(ax & 0xFF);
    out[2] = static_cast<std::uint8_t>(ay & 0xFF);
    std::uint8_t flags = 0;
    if (m.x < 0) flags |= 0x80;
    if (m.y < 0) flags |= 0x40;
    if (ax & 0x100) flags |= 0x20;
    if (ay & 0x100) flags |= 0x10;
    out[3] = flags;
}

Minutia DecodeMinutia(const std::uint8_t *in) {
    Minutia m;
    m.direction = in[0] >> 1;
    m.type = in[0] & 1;
    m.x = in[1] + ((in[3] & 0x20) ? 256 : 0);
    if (in[3] & 0x80) m.x = -m.x;
    m.y = in[2] + ((in[3] & 0x10) ? 256 : 0);
    if (in[3] & 0x40) m.y = -m.y;
    return m;
}

int MinutiaOffset(int index, int capacityCode) {
    constexpr int kFirstHeaderSlot = 56;
    static constexpr int kHeaderSlots[kCompactMaxMinutiae - kFirstHeaderSlot] = {0, 4, 8, 20, 24, 28};
    // Index 55 starts at 32 + 4 * 55 = 252 and fills the 256 bytes, so indexes 56..61 go into
    // header bytes: 57 lies at 4, 61 at 28.
    if (capacityCode == kCapacityCompact && index >= kFirstHeaderSlot && index < kCompactMaxMinutiae)
        return kHeaderSlots[index - kFirstHeaderSlot];
    return kHeaderSize + kMinutiaBytes * index;
}

bool LayoutHoldsCount(const std::uint8_t *t) {
    return t[kOffCapacity] != kCapacityCompact || t[kOffCount] <= kCompactMaxMinutiae;
}

std::size_t TemplateLength(const std::uint8_t *t) {
    const int n = t[kOffCount];
    std::size_t length = static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * n);
    if (t[kOffCapacity] == kCapacityCompact) {
        // 256 bytes at most; the vector is there only while it fits after the minutiae.
        if (n <= 44 && (t[kOffFlags] & kFlagCCVector)) return length + kCCVectorBytes;
        // Minutiae past 56 lie in the header and add no length: 60 of them give 272, cut to 256.
        return length < 256 ? length : 256;
    }
    // The legacy block is a big-endian count k followed by k entries of three bytes. The count is
    // read here, so its two bytes must exist.
    if (t[kOffFlags] & kFlagLegacy) {
        const int k = (t[length] << 8) | t[length + 1];
        return length + 2 + 3 * static_cast<std::size_t>(k);
    }
    if (t[kOffFlags] & kFlagCCVector) length += kCCVectorBytes;
    return length;
}

namespace {

struct GeometryTables {
    std::uint8_t distance[kLookupSide * kLookupSide];
    std::uint8_t angle[kLookupSide * kLookupSide];

    GeometryTables() {
        for (int a = 0; a < kLookupSide; ++a) {
            for (int b = 0; b < kLookupSide; ++b) {
                // round(sqrt(s)) with halves up is the r with (2r - 1)^2 <= 4s < (2r + 1)^2:
                // exact in integers.
                const int s4 = 4 * (a * a + b * b);
                // The root is only a first guess for the integer correction: sides 2 and 2 start
                // at 2 and, as 25 <= 32, rise to 3.
                int r = static_cast<int>(std::sqrt(static_cast<double>(a * a + b * b)));
                while ((2 * r + 1) * (2 * r + 1) <= s4) ++r;
                while (r > 0 && (2 * r - 1) * (2 * r - 1) > s4) --r;
                distance[a * kLookupSide + b] = static_cast<std::uint8_t>(r);

                // The sector boundaries that fall on lattice points are exact (0, 45 and 90
                // degrees); every other boundary is irrational, so the double result is far
                // from it for sides below 150 and the floor is the same on every platform.
                int t;
                // A half turn is 64 steps, so sides 1 and 2 give floor(22.55) = 22. Equal sides
                // are set directly because a result rounded just below 16 would become 15.
                if (a == 0 && b == 0) t = 16;
                else if (b == 0) t = 0;
                else if (a == 0) t = 32;
                else if (a == b) t = 16;
                else t = static_cast<int>(std::floor(std::atan2(static_cast<double>(b), static_cast<double>(a)) * 64.0 /
                                                     3.14159265358979323846));
                angle[a * kLookupSide + b] = static_cast<std::uint8_t>(t);
            }
        }
    }
};

const GeometryTables &Tables() {
    static const GeometryTables tables;  // built once, thread-safe
    return tables;
}

}  // namespace

const std::uint8_t *DistanceTable() { return Tables().distance; }
const std::uint8_t *AngleTable() { return Tables().angle; }

// The sides index the table directly, so longer ones are halved together until both fit. Within
// the table the result is the rounded length: (3, -4) gives 5.
int PairDistance(int dx, int dy) {
    int a = std::abs(dx), b = std::abs(dy), k = 1;
    while (a >= kLookupSide || b >= kLookupSide) {
        a >>= 1;
        b >>= 1;
        ++k;
    }
    return DistanceTable()[a * kLookupSide + b] * k;
}

int PairAngle(int dx, int dy) {
    int a = std::abs(dx), b = std::abs(dy);
    while (a >= kLookupSide || b >= kLookupSide) {
        a >>= 1;
        b >>= 1;
    }
    const int t = AngleTable()[a * kLookupSide + b];
    int r;
    // The table covers one quadrant and the signs mirror it into the full turn: (-1, 2) has t = 22
    // and gives 42, (-1, -1) gives 80.
    if (dx >= 0 && dy >= 0) r = t;
    else if (dx < 0 && dy >= 0) r = 64 - t;
    else if (dx >= 0) r = 128 - t;
    else r = 64 + t;
    // (50, -1) has t = 0 and reaches 128, which is direction 0 again.
    return r == 128 ? 0 : r;
}

}  // namespace tavrin

namespace tavrin {

const char *CheckTemplate(const std::uint8_t *t, std::size_t size) {
    if (size < static_cast<std::size_t>(kHeaderSize)) return "shorter than the 32-byte header";
    const int code = t[kOffCapacity];
    const int n = t[kOffCount];
    int limit;
    switch (code) {
        case kCapacityCompact: limit = kCompactMaxMinutiae; break;
        case kCapacity400: limit = 80; break;
        case kCapacity600: limit = 128; break;
        case kCapacityImported: limit = 130; break;
        default: return "unknown capacity code (byte 19 is not 62, 80, 128 or 130)";
    }
    if (n > limit) return "more minutiae than its layout holds";
    const std::size_t minutiaEnd = code == kCapacityCompact ? (n > 56 ? 256u : 32u + 4u * n) : 32u + 4u * n;
    if (size < minutiaEnd) return "truncated: the count says more minutiae than the bytes hold";
    // TemplateLength reads the count of the legacy block, so its two bytes must be known to exist
    // before the call below.
    if (code != kCapacityCompact && (t[kOffFlags] & kFlagLegacy) && size < minutiaEnd + 2)
        return "truncated: the legacy block is missing";
    if (size < TemplateLength(t)) return "truncated: the flags announce bytes that are missing";
    return nullptr;
}

}  // namespace tavrin
