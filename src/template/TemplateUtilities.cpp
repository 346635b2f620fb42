#include "template/TemplateUtilities.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "template/CCVector.h"
#include "template/FeatureTemplate.h"

namespace tavrin {

namespace {

constexpr int kResizeWorkingMinutiae = 92;  // the working copy holds 32 + 4 * 92 = 400 bytes
constexpr int kUpdateMinutiae = 80;

// Shell sort of indices by key: gap n/2 halving to 1, an element moves down while the key
// gap places earlier compares as "before" says.
template <class Before>
void ShellSort(int *order, const int *key, int n, Before movesDown) {
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            for (int j = i; j >= gap && movesDown(key[order[j - gap]], key[order[j]]); j -= gap) {
                std::swap(order[j - gap], order[j]);
            }
        }
    }
}

}  // namespace

int ConvertLegacyTemplate(std::uint8_t *t, std::int32_t *sizeOut) {
    if (!t || !(t[kOffFlags] & kFlagLegacy)) return 1;
    t[kOffFlags] = static_cast<std::uint8_t>(t[kOffFlags] & ~kFlagLegacy);
    if (sizeOut) *sizeOut = kHeaderSize + kMinutiaBytes * t[kOffCount];
    return 0;
}

int ResizeTemplate(std::uint8_t *destination, const std::uint8_t *source, std::int32_t newSize) {
    // A size below the header cannot hold a template: refused like a size off the 16 grid.
    if (newSize % 16 != 0 || newSize < kHeaderSize) return 1;
    const int n = source[kOffCount];
    // A compact source with more minutiae than its layout holds is refused like one too
    // large for the working copy: its minutiae past the header slots have no place.
    if (n > kResizeWorkingMinutiae || !LayoutHoldsCount(source)) return 2;
    const int m = (newSize - kHeaderSize) / 4;
    const int code = source[kOffCapacity];

    if (m >= n) {
        // The whole template fits. Only the template's own bytes are read (its count and
        // flags say how many); the rest of the new record is zero.
        const std::size_t have = TemplateLength(source);
        const std::size_t take = have < static_cast<std::size_t>(newSize) ? have : static_cast<std::size_t>(newSize);
        std::memmove(destination, source, take);
        std::memset(destination + take, 0, static_cast<std::size_t>(newSize) - take);
        destination[kOffFlags] = static_cast<std::uint8_t>(destination[kOffFlags] & ~kFlagCCVector);
        return 0;
    }

    std::uint8_t work[kHeaderSize + kMinutiaBytes * kResizeWorkingMinutiae];
    std::memcpy(work, source, kHeaderSize);
    for (int i = 0; i < n; ++i) std::memcpy(work + kHeaderSize + 4 * i, source + MinutiaOffset(i, code), 4);
    const std::uint8_t *mins = work + kHeaderSize;

    int order[kResizeWorkingMinutiae];
    int key[kResizeWorkingMinutiae];
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        const int b1 = mins[4 * i + 1], b2 = mins[4 * i + 2];
        key[i] = b1 * b1 + b2 * b2;
    }
    ShellSort(order, key, n, [](int earlier, int later) { return earlier > later; });

    // Keep the first m, then order them by signed byte 1, largest first.
    int kept[kResizeWorkingMinutiae];
    int signedX[kResizeWorkingMinutiae];
    for (int i = 0; i < m; ++i) kept[i] = order[i];
    for (int i = 0; i < n; ++i) {
        const int b1 = mins[4 * i + 1];
        signedX[i] = (mins[4 * i + 3] & 0x80) ? -b1 : b1;
    }
    ShellSort(kept, signedX, m, [](int earlier, int later) { return earlier < later; });

    std::memcpy(destination, work, kHeaderSize);
    destination[kOffCount] = static_cast<std::uint8_t>(m);
    for (int i = 0; i < m; ++i) std::memcpy(destination + kHeaderSize + 4 * i, mins + 4 * kept[i], 4);
    destination[kOffFlags] = static_cast<std::uint8_t>(destination[kOffFlags] & ~kFlagCCVector);
    return 0;
}

void AppendCCVector(std::uint8_t *t) {
    const int n = t[kOffCount];
    Minutia minutiae[255];
    for (int i = 0; i < n; ++i) minutiae[i] = DecodeMinutia(t + kHeaderSize + 4 * i);
    ComputeCCVector(minutiae, n, t + CCVectorOffset(n));
    t[kOffFlags] = static_cast<std::uint8_t>(t[kOffFlags] | kFlagCCVector);
}

int UpdateTemplate(std::uint8_t *t) {
    // A compact template keeps minutiae in its header and fits only 256 bytes: moving it to
    // the 400-byte layout could overrun the caller's buffer, so it is left untouched.
    if (t[kOffCapacity] == kCapacityCompact) return 0;
    if (t[kOffFlags] == 205) t[kOffFlags] = 0;
    const int n = t[kOffCount];
    if (n < kUpdateMinutiae + 1) {
        t[kOffCapacity] = kCapacity400;
    } else {
        Minutia m[255];
        int key[255];
        for (int i = 0; i < n; ++i) {
            m[i] = DecodeMinutia(t + kHeaderSize + 4 * i);
            key[i] = m[i].x * m[i].x + m[i].y * m[i].y;
        }
        // Exchange sorts, as the record has always been refreshed.
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                if (key[j] < key[i]) {
                    std::swap(key[i], key[j]);
                    std::swap(m[i], m[j]);
                }
            }
        }
        for (int i = 0; i < kUpdateMinutiae; ++i) {
            for (int j = i + 1; j < kUpdateMinutiae; ++j) {
                if (m[j].x > m[i].x) std::swap(m[i], m[j]);
            }
        }
        t[kOffCount] = kUpdateMinutiae;
        for (int i = 0; i < kUpdateMinutiae; ++i) EncodeMinutia(m[i], t + kHeaderSize + 4 * i);
    }
    AppendCCVector(t);
    return 0;
}

int CCDistance(const std::uint8_t *a, const std::uint8_t *b) {
    auto vectorOf = [](const std::uint8_t *t) -> const std::uint8_t * {
        const int n = t[kOffCount];
        // Without flag 0x04 the template ends after its minutiae: there is nothing to read.
        if ((t[kOffFlags] & kFlagCCVector) == 0) return nullptr;
        // A compact record has 256 bytes: with more than 44 minutiae no vector fits.
        if (t[kOffCapacity] == kCapacityCompact && CCVectorOffset(n) + kCCVectorBytes > 256) return nullptr;
        return t + CCVectorOffset(n);
    };
    const std::uint8_t *va = vectorOf(a);
    const std::uint8_t *vb = vectorOf(b);
    if (!va || !vb) return -1;
    int distance = 0;
    for (int r = 0; r < kCCVectorBytes; ++r) distance += std::abs(DecodeSignMagnitude(va[r]) - DecodeSignMagnitude(vb[r]));
    return distance;
}

}  // namespace tavrin
