#include "segment/Watershed.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin {

namespace {

constexpr std::int32_t kUnreached = -1;
constexpr std::int32_t kMasked = -2;
constexpr std::int32_t kOutside = -3;  // the frame of one pixel around the image
constexpr std::int32_t kWatershedLine = 0;

// Working maps of one flooding, on the image with a one-pixel frame: a neighbour is one
// fixed index step away. The frame holds kOutside, which no test accepts, and a few spare
// entries past the last frame row let four labels be read from the last pixel's lower
// left neighbour on.
struct Flooding {
    std::int32_t *label;
    std::int32_t *distance;
    std::size_t *queue;
    std::int32_t *taken;  // the label each queued pixel takes, by queue position
    std::ptrdiff_t stride;
    // Below, above, below right, above right, right, below left, above left, left.
    std::ptrdiff_t step[8];
};

// Queues the pixels order[first .. last - 1] next to a basin or watershed pixel, at
// `distance`; returns the queue's length.
std::size_t QueueTouching(const Flooding &f, const std::size_t *order, std::size_t first, std::size_t last,
                          std::int32_t distance) {
    std::size_t tail = 0;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t p = order[i];
        bool touches = false;
        for (const std::ptrdiff_t s : f.step) touches = touches || f.label[p + s] >= 0;
        if (touches) {
            f.distance[p] = distance;
            f.queue[tail++] = p;
        }
    }
    return tail;
}

// The label queued pixel p takes at `current`, from its neighbours in the fixed order. A
// neighbour nearer than the current distance that holds a label counts: its basin label is
// taken over by a masked or watershed pixel and a different one makes the pixel watershed; a
// watershed neighbour makes a masked pixel watershed. A masked neighbour not yet queued is
// queued one distance further.
inline std::int32_t TakeLabel(const Flooding &f, std::size_t p, std::int32_t own, std::int32_t current, std::size_t &tail) {
    for (const std::ptrdiff_t s : f.step) {
        const std::size_t q = p + s;
        const std::int32_t other = f.label[q];
        if (f.distance[q] < current && other >= 0) {
            if (other > 0) {
                if (own == kMasked || own == kWatershedLine) own = other;
                else if (own != other) own = kWatershedLine;
            } else if (own == kMasked) {
                own = kWatershedLine;
            }
        } else if (other == kMasked && f.distance[q] == 0) {
            f.distance[q] = current + 1;
            f.queue[tail++] = q;
        }
    }
    return own;
}

// The pixels queue[head .. end - 1], all at `current`, take their labels into `taken`;
// returns the queue's new length.
std::size_t FloodStep(const Flooding &f, std::size_t head, std::size_t end, std::size_t tail, std::int32_t current) {
    for (; head < end; ++head) {
        const std::size_t p = f.queue[head];
        f.taken[head] = TakeLabel(f, p, f.label[p], current, tail);
    }
    return tail;
}

// The final pass over framed row `y`: a basin pixel next to a smaller basin label becomes
// watershed, in place in raster order. For m >= 1, 1 <= v < m is v - 1 < m - 1 unsigned.
inline bool SmallerLabel(std::int32_t v, std::int32_t m) {
    return static_cast<std::uint32_t>(v) - 1u < static_cast<std::uint32_t>(m) - 1u;
}

void MarkWatershedRow(const Flooding &f, std::size_t p, int from, int w, std::int32_t *out) {
    for (int x = from; x < w; ++x) {
        const std::int32_t m = f.label[p + x];
        bool smaller = false;
        for (const std::ptrdiff_t s : f.step) smaller = smaller || SmallerLabel(f.label[p + x + s], m);
        const std::int32_t result = m > 0 && smaller ? kWatershedLine : m;
        f.label[p + x] = result;
        out[x] = result;
    }
}

#if TAVRIN_HAS_WIDE
// The 3 x 3 neighbourhood of p in twelve lanes: the row above and the row below (columns -1
// to +2) in one 256-bit vector, the pixel's own row in a 128-bit one. Lane masks come as
// twelve bits, above in 0 - 3, below in 4 - 7, the own row in 8 - 11; the eight neighbours
// are the bits of kNeighbourLanes.
constexpr unsigned kNeighbourLanes = 0x577;

TAVRIN_WIDE inline __m256i AboveBelow(const std::int32_t *v, std::size_t p, std::ptrdiff_t stride) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(v + p + stride - 1),
                               reinterpret_cast<const __m128i *>(v + p - stride - 1));
}
TAVRIN_WIDE inline __m128i OwnRow(const std::int32_t *v, std::size_t p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + p - 1));
}
TAVRIN_WIDE inline unsigned Lanes(__m256i rows, __m128i own) {
    return (static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(rows))) |
            static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(own))) << 8) &
           kNeighbourLanes;
}
TAVRIN_WIDE inline __m128i Half(__m256i v) { return _mm256_castsi256_si128(v); }
TAVRIN_WIDE inline __m256i Eight(const std::int32_t *v, std::size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v + at));
}
inline std::ptrdiff_t LaneOffset(unsigned lane, std::ptrdiff_t stride) {
    const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(lane & 3) - 1;
    return lane < 4 ? column - stride : lane < 8 ? column + stride : column;
}

// As QueueTouching, and the label each queued pixel would take at the first distance if no
// pixel of the level were left unqueued (then no pixel is queued further, and every pixel of
// the level other than itself is masked at a distance not nearer): the one basin label of its
// labelled neighbours, watershed when they are all watershed, or kMasked when they disagree
// and the walk in order must decide.
TAVRIN_WIDE std::size_t QueueTouchingWide(const Flooding &f, const std::size_t *order, std::size_t first, std::size_t last,
                                          std::int32_t distance) {
    const __m256i none = _mm256_set1_epi32(-1), zero = _mm256_setzero_si256();
    std::size_t tail = 0;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t p = order[i];
        const __m256i rows = AboveBelow(f.label, p, f.stride);
        const __m128i side = OwnRow(f.label, p);
        const unsigned labelled = Lanes(_mm256_cmpgt_epi32(rows, none), _mm_cmpgt_epi32(side, Half(none)));
        if (labelled == 0) continue;
        const unsigned basin = Lanes(_mm256_cmpgt_epi32(rows, zero), _mm_cmpgt_epi32(side, Half(zero)));
        std::int32_t own = kWatershedLine;
        if (basin != 0) {
            own = f.label[p + LaneOffset(static_cast<unsigned>(__builtin_ctz(basin)), f.stride)];
            const __m256i same = _mm256_set1_epi32(own);
            if ((basin & ~Lanes(_mm256_cmpeq_epi32(rows, same), _mm_cmpeq_epi32(side, Half(same)))) != 0) own = kMasked;
        }
        f.distance[p] = distance;
        f.taken[tail] = own;
        f.queue[tail++] = p;
    }
    return tail;
}

// As FloodStep. A masked pixel whose labelled nearer neighbours are watershed pixels or hold
// one basin label, with no neighbour to queue, ends as TakeLabel would make it without the
// walk in order; every other pixel takes the walk.
TAVRIN_WIDE std::size_t FloodStepWide(const Flooding &f, std::size_t head, std::size_t end, std::size_t tail,
                                      std::int32_t current) {
    const __m256i none = _mm256_set1_epi32(-1), zero = _mm256_setzero_si256(), masked = _mm256_set1_epi32(kMasked);
    const __m256i now = _mm256_set1_epi32(current);
    for (; head < end; ++head) {
        const std::size_t p = f.queue[head];
        std::int32_t own = f.label[p];
        const __m256i rows = AboveBelow(f.label, p, f.stride), rowDistance = AboveBelow(f.distance, p, f.stride);
        const __m128i side = OwnRow(f.label, p), sideDistance = OwnRow(f.distance, p);
        const __m256i counts = _mm256_and_si256(_mm256_cmpgt_epi32(rows, none), _mm256_cmpgt_epi32(now, rowDistance));
        const __m128i sideCounts = _mm_and_si128(_mm_cmpgt_epi32(side, Half(none)), _mm_cmpgt_epi32(Half(now), sideDistance));
        const unsigned basin = Lanes(_mm256_and_si256(counts, _mm256_cmpgt_epi32(rows, zero)),
                                     _mm_and_si128(sideCounts, _mm_cmpgt_epi32(side, Half(zero))));
        const unsigned line = Lanes(_mm256_and_si256(counts, _mm256_cmpeq_epi32(rows, zero)),
                                    _mm_and_si128(sideCounts, _mm_cmpeq_epi32(side, Half(zero))));
        const unsigned fresh = Lanes(_mm256_and_si256(_mm256_cmpeq_epi32(rows, masked), _mm256_cmpeq_epi32(rowDistance, zero)),
                                     _mm_and_si128(_mm_cmpeq_epi32(side, Half(masked)), _mm_cmpeq_epi32(sideDistance, Half(zero))));
        bool walk = fresh != 0 || own != kMasked;
        if (!walk && basin != 0) {
            const std::int32_t first = f.label[p + LaneOffset(static_cast<unsigned>(__builtin_ctz(basin)), f.stride)];
            const __m256i same = _mm256_set1_epi32(first);
            const unsigned agree = Lanes(_mm256_cmpeq_epi32(rows, same), _mm_cmpeq_epi32(side, Half(same)));
            walk = (basin & ~agree) != 0;
            own = first;
        } else if (!walk && line != 0) {
            own = kWatershedLine;
        }
        f.taken[head] = walk ? TakeLabel(f, p, f.label[p], current, tail) : own;
    }
    return tail;
}

// As MarkWatershedRow, eight pixels at a time: the tests against the neighbours above, below
// and to the right (which are final, or not yet visited) in lanes, the one against the left
// neighbour, just decided, per pixel.
TAVRIN_WIDE void MarkWatershedRowWide(const Flooding &f, std::size_t p, int w, std::int32_t *out) {
    const std::ptrdiff_t s = f.stride;
    const std::ptrdiff_t others[7] = {-s - 1, -s, -s + 1, 1, s - 1, s, s + 1};
    const __m256i one = _mm256_set1_epi32(1), bias = _mm256_set1_epi32(INT32_MIN);
    std::int32_t left = f.label[p - 1];
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const std::size_t at = p + static_cast<std::size_t>(x);
        const __m256i limit = _mm256_xor_si256(_mm256_sub_epi32(Eight(f.label, at), one), bias);
        __m256i smaller = _mm256_setzero_si256();
        for (const std::ptrdiff_t o : others) {
            const __m256i other = _mm256_xor_si256(_mm256_sub_epi32(Eight(f.label, at + o), one), bias);
            smaller = _mm256_or_si256(smaller, _mm256_cmpgt_epi32(limit, other));
        }
        const unsigned lanes = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(smaller)));
        for (int j = 0; j < 8; ++j) {
            const std::int32_t m = f.label[at + j];
            const bool below = ((lanes >> j) & 1u) != 0 || SmallerLabel(left, m);
            left = m > 0 && below ? kWatershedLine : m;
            f.label[at + j] = left;
            out[x + j] = left;
        }
    }
    MarkWatershedRow(f, p, x, w, out);
}
#endif

}  // namespace

int Watershed(ConstByteMap image, Int32Map labels) { return Watershed(image, labels, PreferredVectorForm()); }

// A level is flooded breadth first one distance step at a time; each of its pixels enters
// the queue at most once per phase, so one queue of pixelCount entries serves every level.
// The pixels of one step take their labels only when the whole step is done: no pixel of a
// step looks at another's label (it is not nearer than the current distance, and not masked
// with distance 0), and the deferred writes keep the loads of the next pixel's neighbourhood
// clear of the store just made.
//
// The flooding distances of one level start above every distance of the levels before
// (`base`), which therefore all count as nearer without being reset to 0; a pixel of the
// level that has not been queued still holds 0, the only distance it ever had.
int Watershed(ConstByteMap image, Int32Map labels, VectorForm form) {
    const int w = image.width, h = image.height;
    const std::size_t n = image.size();
    if (n == 0) return 0;
    [[maybe_unused]] const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) + 2;
    const std::size_t framed = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h + 2);
    const auto inside = [stride](int x, int y) { return static_cast<std::size_t>((y + 1) * stride + x + 1); };

    // Counting sort filling each level's range from its end: within a level, pixels come in
    // descending index order.
    std::size_t levelStart[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++levelStart[image.data[i] + 1];
    for (int v = 0; v < 256; ++v) levelStart[v + 1] += levelStart[v];
    std::vector<std::size_t> order(n);
    {
        std::size_t fill[256];
        for (int v = 0; v < 256; ++v) fill[v] = levelStart[v + 1];
        for (int y = 0; y < h; ++y) {
            const std::uint8_t *row = image.row(y);
            for (int x = 0; x < w; ++x) order[--fill[row[x]]] = inside(x, y);
        }
    }

    constexpr std::size_t kSpare = 4;
    std::vector<std::int32_t> label(framed + kSpare, kOutside), distance(framed + kSpare, 0), taken(n);
    for (int y = 0; y < h; ++y) std::fill_n(label.begin() + static_cast<std::ptrdiff_t>(inside(0, y)), w, kUnreached);
    std::vector<std::size_t> queue(n);
    const Flooding f{label.data(),
                     distance.data(),
                     queue.data(),
                     taken.data(),
                     stride,
                     {stride, -stride, stride + 1, -stride + 1, 1, stride - 1, -stride - 1, -1}};
    std::int32_t basins = 0, base = 0;

    for (int level = 0; level < 256; ++level) {
        const std::size_t first = levelStart[level], last = levelStart[level + 1];
        if (first == last) continue;

        // Unreached and masked pixels fail the test alike, so the level is masked after.
#if TAVRIN_HAS_WIDE
        std::size_t tail = wide ? QueueTouchingWide(f, order.data(), first, last, base + 1)
                                : QueueTouching(f, order.data(), first, last, base + 1);
#else
        std::size_t tail = QueueTouching(f, order.data(), first, last, base + 1);
#endif
        for (std::size_t i = first; i < last; ++i) f.label[order[i]] = kMasked;

        // Grow the existing basins into the level: the pixels queued at one distance are
        // taken in turn, and queue the next distance behind them.
        std::int32_t current = base + 1;
#if TAVRIN_HAS_WIDE
        // The whole level queued at once: no pixel is queued further, and the labels found
        // while queueing stand but where the walk must decide.
        if (wide && tail == last - first) {
            for (std::size_t k = 0; k < tail; ++k) {
                std::size_t none = 0;
                if (taken[k] == kMasked) taken[k] = TakeLabel(f, queue[k], kMasked, current, none);
                f.label[queue[k]] = taken[k];
            }
            base = current + 1;
            continue;
        }
#endif
        for (std::size_t head = 0; head < tail; ++current) {
            const std::size_t end = tail;
#if TAVRIN_HAS_WIDE
            tail = wide ? FloodStepWide(f, head, end, tail, current) : FloodStep(f, head, end, tail, current);
#else
            tail = FloodStep(f, head, end, tail, current);
#endif
            for (; head < end; ++head) f.label[queue[head]] = taken[head];
        }
        base = current;

        // Every queued pixel took a label from the neighbour that queued it (or, at the first
        // distance, from the basin it touches); pixels never queued start new basins.
        if (tail == last - first) continue;
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t p = order[i];
            if (f.label[p] != kMasked) continue;
            ++basins;
            f.label[p] = basins;
            std::size_t head = 0;
            tail = 0;
            queue[tail++] = p;
            while (head < tail) {
                const std::size_t q = queue[head++];
                for (const std::ptrdiff_t s : f.step) {
                    if (f.label[q + s] == kMasked) {
                        f.label[q + s] = basins;
                        queue[tail++] = q + s;
                    }
                }
            }
        }
    }

    for (int y = 0; y < h; ++y) {
#if TAVRIN_HAS_WIDE
        if (wide) {
            MarkWatershedRowWide(f, inside(0, y), w, labels.row(y));
            continue;
        }
#endif
        MarkWatershedRow(f, inside(0, y), 0, w, labels.row(y));
    }
    return basins;
}

void BasinImage(ConstInt32Map labels, ByteMap out) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::int32_t v = labels.data[i];
        out.data[i] = v == kWatershedLine ? std::uint8_t{255} : static_cast<std::uint8_t>(v & 0xFF);
    }
}

}  // namespace tavrin
