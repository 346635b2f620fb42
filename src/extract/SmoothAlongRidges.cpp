#include "extract/SmoothAlongRidges.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/WeightedSum.h"
#include "common/WideVectors.h"

namespace tavrin {
namespace {

// Kernels of direction codes 0..30 (0 to 45 degrees); each tap pair is given by its member
// with dy < 0, or dy = 0 and dx < 0. The other 89 codes follow by symmetry.
struct ListedKernel {
    std::int32_t centre;
    std::int32_t pairCount;
    struct {
        std::int8_t dx, dy;
        std::int32_t weight;
    } pairs[15];
};

constexpr ListedKernel kListedKernels[31] = {
    {10201, 5, {{-5, 0, 10201}, {-4, 0, 10201}, {-3, 0, 10201}, {-2, 0, 10201}, {-1, 0, 10201}}},  // 0
    {10139, 12, {{-5, -1, 1317}, {-4, -1, 1071}, {-3, -1, 803}, {-2, -1, 533}, {-1, -1, 270}, {0, -1, 32}, {-6, 0, 24}, {-5, 0, 8848}, {-4, 0, 9133}, {-3, 0, 9400}, {-2, 0, 9671}, {-1, 0, 9934}}},  // 1
    {10073, 12, {{-5, -1, 2604}, {-4, -1, 2147}, {-3, -1, 1609}, {-2, -1, 1075}, {-1, -1, 542}, {0, -1, 71}, {-6, 0, 33}, {-5, 0, 7501}, {-4, 0, 8069}, {-3, 0, 8604}, {-2, 0, 9139}, {-1, 0, 9675}}},  // 2
    {10017, 12, {{-5, -1, 3856}, {-4, -1, 3227}, {-3, -1, 2425}, {-2, -1, 1621}, {-1, -1, 819}, {0, -1, 108}, {-6, 0, 32}, {-5, 0, 6171}, {-4, 0, 7006}, {-3, 0, 7808}, {-2, 0, 8610}, {-1, 0, 9414}}},  // 3
    {9957, 12, {{-5, -1, 5079}, {-4, -1, 4316}, {-3, -1, 3247}, {-2, -1, 2170}, {-1, -1, 1101}, {0, -1, 148}, {-6, 0, 24}, {-5, 0, 4844}, {-4, 0, 5942}, {-3, 0, 7012}, {-2, 0, 8084}, {-1, 0, 9160}}},  // 4
    {9909, 12, {{-5, -1, 6273}, {-4, -1, 5416}, {-3, -1, 4074}, {-2, -1, 2729}, {-1, -1, 1387}, {0, -1, 190}, {-6, 0, 13}, {-5, 0, 3519}, {-4, 0, 4873}, {-3, 0, 6215}, {-2, 0, 7560}, {-1, 0, 8902}}},  // 5
    {9863, 12, {{-5, -1, 7443}, {-4, -1, 6525}, {-3, -1, 4912}, {-2, -1, 3296}, {-1, -1, 1679}, {0, -1, 233}, {-6, 0, 4}, {-5, 0, 2182}, {-4, 0, 3803}, {-3, 0, 5416}, {-2, 0, 7032}, {-1, 0, 8649}}},  // 6
    {9811, 11, {{-5, -1, 8582}, {-4, -1, 7648}, {-3, -1, 5760}, {-2, -1, 3869}, {-1, -1, 1976}, {0, -1, 282}, {-5, 0, 837}, {-4, 0, 2727}, {-3, 0, 4615}, {-2, 0, 6505}, {-1, 0, 8399}}},  // 7
    {9771, 12, {{-5, -2, 441}, {-5, -1, 8661}, {-4, -1, 8789}, {-3, -1, 6619}, {-2, -1, 4450}, {-1, -1, 2282}, {0, -1, 330}, {-5, 0, 72}, {-4, 0, 1642}, {-3, 0, 3809}, {-2, 0, 5979}, {-1, 0, 8146}}},  // 8
    {9727, 12, {{-5, -2, 1449}, {-4, -2, 189}, {-5, -1, 7447}, {-4, -1, 9660}, {-3, -1, 7495}, {-2, -1, 5041}, {-1, -1, 2593}, {0, -1, 382}, {-4, 0, 643}, {-3, 0, 2997}, {-2, 0, 5447}, {-1, 0, 7899}}},  // 9
    {9685, 12, {{-5, -2, 2421}, {-4, -2, 950}, {-5, -1, 6161}, {-4, -1, 9489}, {-3, -1, 8380}, {-2, -1, 5647}, {-1, -1, 2914}, {0, -1, 437}, {-4, 0, 121}, {-3, 0, 2181}, {-2, 0, 4914}, {-1, 0, 7648}}},  // 10
    {9653, 12, {{-5, -2, 3329}, {-4, -2, 2103}, {-3, -2, 58}, {-5, -1, 4901}, {-4, -1, 8535}, {-3, -1, 9223}, {-2, -1, 6263}, {-1, -1, 3240}, {0, -1, 494}, {-3, 0, 1358}, {-2, 0, 4376}, {-1, 0, 7399}}},  // 11
    {9613, 12, {{-5, -2, 4173}, {-4, -2, 3321}, {-3, -2, 416}, {-5, -1, 3667}, {-4, -1, 7404}, {-3, -1, 9596}, {-2, -1, 6892}, {-1, -1, 3573}, {0, -1, 558}, {-3, 0, 714}, {-2, 0, 3835}, {-1, 0, 7150}}},  // 12
    {9581, 12, {{-5, -2, 4955}, {-4, -2, 4560}, {-3, -2, 1048}, {-5, -1, 2453}, {-4, -1, 6261}, {-3, -1, 9470}, {-2, -1, 7535}, {-1, -1, 3924}, {0, -1, 620}, {-3, 0, 304}, {-2, 0, 3286}, {-1, 0, 6899}}},  // 13
    {9553, 12, {{-5, -2, 5674}, {-4, -2, 5824}, {-3, -2, 1910}, {-5, -1, 1261}, {-4, -1, 5103}, {-3, -1, 8941}, {-2, -1, 8194}, {-1, -1, 4280}, {0, -1, 687}, {-3, 0, 76}, {-2, 0, 2732}, {-1, 0, 6647}}},  // 14
    {9523, 13, {{-5, -3, 64}, {-5, -2, 5968}, {-4, -2, 7120}, {-3, -2, 2896}, {-2, -2, 72}, {-5, -1, 386}, {-4, -1, 3923}, {-3, -1, 8144}, {-2, -1, 8800}, {-1, -1, 4645}, {0, -1, 759}, {-2, 0, 2171}, {-1, 0, 6396}}},  // 15
    {9501, 14, {{-5, -3, 488}, {-4, -3, 29}, {-5, -2, 5348}, {-4, -2, 8420}, {-3, -2, 3905}, {-2, -2, 294}, {-5, -1, 22}, {-4, -1, 2717}, {-3, -1, 7261}, {-2, -1, 9221}, {-1, -1, 5026}, {0, -1, 833}, {-2, 0, 1651}, {-1, 0, 6140}}},  // 16
    {9471, 13, {{-5, -3, 907}, {-4, -3, 430}, {-5, -2, 4339}, {-4, -2, 9292}, {-3, -2, 4946}, {-2, -2, 648}, {-4, -1, 1579}, {-3, -1, 6358}, {-2, -1, 9428}, {-1, -1, 5416}, {0, -1, 915}, {-2, 0, 1226}, {-1, 0, 5886}}},  // 17
    {9449, 13, {{-5, -3, 1216}, {-4, -3, 1253}, {-5, -2, 3370}, {-4, -2, 9419}, {-3, -2, 6018}, {-2, -2, 1124}, {-4, -1, 776}, {-3, -1, 5431}, {-2, -1, 9446}, {-1, -1, 5819}, {0, -1, 1000}, {-2, 0, 881}, {-1, 0, 5628}}},  // 18
    {9433, 13, {{-5, -3, 1401}, {-4, -3, 2465}, {-5, -2, 2469}, {-4, -2, 8877}, {-3, -2, 7118}, {-2, -2, 1708}, {-4, -1, 267}, {-3, -1, 4489}, {-2, -1, 9293}, {-1, -1, 6242}, {0, -1, 1088}, {-2, 0, 608}, {-1, 0, 5364}}},  // 19
    {9413, 14, {{-5, -3, 1464}, {-4, -3, 3946}, {-3, -3, 85}, {-5, -2, 1636}, {-4, -2, 7804}, {-3, -2, 8173}, {-2, -2, 2395}, {-4, -1, 28}, {-3, -1, 3522}, {-2, -1, 8989}, {-1, -1, 6679}, {0, -1, 1184}, {-2, 0, 395}, {-1, 0, 5099}}},  // 20
    {9399, 13, {{-5, -3, 1457}, {-4, -3, 5426}, {-3, -3, 446}, {-5, -2, 869}, {-4, -2, 6479}, {-3, -2, 8960}, {-2, -2, 3183}, {-3, -1, 2558}, {-2, -1, 8548}, {-1, -1, 7134}, {0, -1, 1283}, {-2, 0, 232}, {-1, 0, 4831}}},  // 21
    {9381, 14, {{-5, -3, 1418}, {-4, -3, 6793}, {-3, -3, 1070}, {-5, -2, 237}, {-4, -2, 5086}, {-3, -2, 9339}, {-2, -2, 4029}, {-1, -2, 39}, {-3, -1, 1755}, {-2, -1, 8017}, {-1, -1, 7567}, {0, -1, 1391}, {-2, 0, 116}, {-1, 0, 4558}}},  // 22
    {9367, 15, {{-4, -4, 8}, {-5, -3, 1090}, {-4, -3, 8038}, {-3, -3, 1946}, {-5, -2, 1}, {-4, -2, 3645}, {-3, -2, 9310}, {-2, -2, 4909}, {-1, -2, 141}, {-3, -1, 1120}, {-2, -1, 7428}, {-1, -1, 7962}, {0, -1, 1505}, {-2, 0, 42}, {-1, 0, 4277}}},  // 23
    {9357, 14, {{-4, -4, 203}, {-5, -3, 636}, {-4, -3, 8812}, {-3, -3, 3067}, {-4, -2, 2322}, {-3, -2, 8904}, {-2, -2, 5826}, {-1, -2, 303}, {-3, -1, 639}, {-2, -1, 6778}, {-1, -1, 8312}, {0, -1, 1626}, {-2, 0, 6}, {-1, 0, 3993}}},  // 24
    {9349, 14, {{-4, -4, 633}, {-5, -3, 297}, {-4, -3, 8860}, {-3, -3, 4408}, {-2, -3, 16}, {-4, -2, 1313}, {-3, -2, 8151}, {-2, -2, 6767}, {-1, -2, 525}, {-3, -1, 299}, {-2, -1, 6074}, {-1, -1, 8628}, {0, -1, 1756}, {-1, 0, 3704}}},  // 25
    {9339, 14, {{-4, -4, 1276}, {-5, -3, 82}, {-4, -3, 8204}, {-3, -3, 5844}, {-2, -3, 177}, {-4, -2, 601}, {-3, -2, 7194}, {-2, -2, 7605}, {-1, -2, 808}, {-3, -1, 89}, {-2, -1, 5345}, {-1, -1, 8883}, {0, -1, 1893}, {-1, 0, 3435}}},  // 26
    {9331, 14, {{-4, -4, 1984}, {-3, -4, 129}, {-4, -3, 7000}, {-3, -3, 7213}, {-2, -3, 512}, {-4, -2, 168}, {-3, -2, 6072}, {-2, -2, 8318}, {-1, -2, 1149}, {-3, -1, 2}, {-2, -1, 4584}, {-1, -1, 9079}, {0, -1, 2042}, {-1, 0, 3188}}},  // 27
    {9329, 13, {{-4, -4, 2531}, {-3, -4, 595}, {-4, -3, 5531}, {-3, -3, 8318}, {-2, -3, 1015}, {-4, -2, 2}, {-3, -2, 4814}, {-2, -2, 8882}, {-1, -2, 1553}, {-2, -1, 3829}, {-1, -1, 9212}, {0, -1, 2198}, {-1, 0, 2961}}},  // 28
    {9323, 12, {{-4, -4, 2895}, {-3, -4, 1402}, {-4, -3, 3991}, {-3, -3, 9073}, {-2, -3, 1695}, {-3, -2, 3587}, {-2, -2, 9215}, {-1, -2, 2019}, {-2, -1, 3152}, {-1, -1, 9298}, {0, -1, 2371}, {-1, 0, 2746}}},  // 29
    {9343, 12, {{-4, -4, 3106}, {-3, -4, 2550}, {-4, -3, 2550}, {-3, -3, 9242}, {-2, -3, 2550}, {-3, -2, 2550}, {-2, -2, 9343}, {-1, -2, 2550}, {-2, -1, 2550}, {-1, -1, 9343}, {0, -1, 2550}, {-1, 0, 2550}}},  // 30
};

RidgeLineKernel FromListed(const ListedKernel &listed) {
    RidgeLineKernel k;
    k.centre = listed.centre;
    k.pairCount = listed.pairCount;
    for (int i = 0; i < listed.pairCount; ++i)
        k.pairs[i] = {listed.pairs[i].dx, listed.pairs[i].dy, listed.pairs[i].weight};
    return k;
}

// Code c + 60 is code c turned by 90 degrees: (dx, dy) -> (-dy, dx).
RidgeLineKernel Turned(const RidgeLineKernel &k) {
    RidgeLineKernel t = k;
    for (int i = 0; i < k.pairCount; ++i)
        t.pairs[i] = {static_cast<std::int8_t>(-k.pairs[i].dy), k.pairs[i].dx, k.pairs[i].weight};
    return t;
}

// Code 120 - c is code c mirrored top to bottom: dy -> -dy.
RidgeLineKernel Mirrored(const RidgeLineKernel &k) {
    RidgeLineKernel m = k;
    for (int i = 0; i < k.pairCount; ++i)
        m.pairs[i] = {k.pairs[i].dx, static_cast<std::int8_t>(-k.pairs[i].dy), k.pairs[i].weight};
    return m;
}

std::array<RidgeLineKernel, kRidgeKernelCount> BuildKernels() {
    std::array<RidgeLineKernel, kRidgeKernelCount> kernels{};
    for (int c = 0; c <= 30; ++c) kernels[c] = FromListed(kListedKernels[c]);
    for (int c = 0; c <= 30; ++c) kernels[c + 60] = Turned(kernels[c]);  // 60..90
    for (int c = 61; c <= 89; ++c) kernels[120 - c] = Mirrored(kernels[c]);  // 31..59
    for (int c = 1; c <= 29; ++c) kernels[120 - c] = Mirrored(kernels[c]);   // 91..119
    return kernels;
}

constexpr int kNoDirection = 127;

// Codes 120..126 never come out of the orientation stages; should one appear, it is read
// modulo the half turn (120 is 0) so that it still selects a kernel.
inline int KernelIndex(int code) { return code >= kRidgeKernelCount ? code - kRidgeKernelCount : code; }

// One kernel as weighted-sum terms for the image's row stride: its tap pairs, and the
// centre as a single tap.
struct StrideKernel {
    WeightedSumPlan<16, 2> plan;
    int reachX, reachY;  // largest |dx| and |dy| of the taps
};

constexpr int kLanes = 8;  // pixels evaluated together

inline int Mean3x3(const std::uint8_t *p, std::ptrdiff_t w) {
    return (p[-w - 1] + p[-w] + p[-w + 1] + p[-1] + p[0] + p[1] + p[w - 1] + p[w] + p[w + 1]) / 9;
}

// Mean of the pixel and its neighbours inside the image (border path).
int ClippedMean3x3(ConstByteMap src, int x, int y) {
    int sum = 0, count = 0;
    for (int yy = std::max(0, y - 1); yy <= std::min(src.height - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(src.width - 1, x + 1); ++xx) {
            sum += src.at(xx, yy);
            ++count;
        }
    return sum / count;
}

// Kernel cut at the image edge and renormalised by the weight of the taps inside.
int ClippedKernel(ConstByteMap src, const RidgeLineKernel &k, int x, int y) {
    std::int32_t sum = k.centre * src.at(x, y);
    std::int32_t total = k.centre;
    for (int i = 0; i < k.pairCount; ++i) {
        const int dx = k.pairs[i].dx, dy = k.pairs[i].dy, w = k.pairs[i].weight;
        if (src.contains(x + dx, y + dy)) {
            sum += w * src.at(x + dx, y + dy);
            total += w;
        }
        if (src.contains(x - dx, y - dy)) {
            sum += w * src.at(x - dx, y - dy);
            total += w;
        }
    }
    return sum / total;
}

#if TAVRIN_HAS_WIDE
// floor(sum / kRidgeKernelTotal) as (sum * m) >> 42: the reciprocal's error times the largest
// sum stays below 2^42, so every quotient is the truncated one.
constexpr std::uint64_t kTotalMultiplier = ((std::uint64_t{1} << 42) + kRidgeKernelTotal - 1) / kRidgeKernelTotal;
static_assert((kTotalMultiplier * kRidgeKernelTotal - (std::uint64_t{1} << 42)) * (255ull * kRidgeKernelTotal + 1) <
                  (std::uint64_t{1} << 42),
              "the multiply-shift division must be exact for every kernel sum");

TAVRIN_WIDE inline __m256i DivideByKernelTotal(__m256i sums) {
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(kTotalMultiplier));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sums, m), 42);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), m), 42);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Sixteen 32-bit values 0..255 (pixels 0..7, 8..15) as bytes in order.
TAVRIN_WIDE inline __m128i PackSixteen(__m256i first, __m256i second) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// The interior 3 x 3 mean of sixteen pixels: sums up to 2295, and (s * 7282) >> 16 = s / 9
// for every such sum.
TAVRIN_WIDE inline __m128i Mean3x3Sixteen(const std::uint8_t *p, std::ptrdiff_t w) {
    __m256i sum = _mm256_setzero_si256();
    for (std::ptrdiff_t o : {-w, std::ptrdiff_t{0}, w})
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_add_epi16(WidenSixteen(p + o - 1), WidenSixteen(p + o)),
                                                     WidenSixteen(p + o + 1)));
    const __m256i mean = _mm256_mulhi_epu16(sum, _mm256_set1_epi16(7282));
    return _mm_packus_epi16(_mm256_castsi256_si128(mean), _mm256_extracti128_si256(mean, 1));
}

// Kernel indices (or kNoDirection) of columns x .. x + 15 from a row of cell codes, for
// cells of 2 or 8 columns (x a multiple of 8): the low 7 bits, with 120..126 read modulo
// the half turn.
TAVRIN_WIDE inline void CellCodesSixteen(const std::uint8_t *cells, int x, int cellSize, std::uint8_t *laneCode) {
    __m128i c;
    if (cellSize == 2) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cells + x / 2));
        c = _mm_unpacklo_epi8(eight, eight);
    } else {
        c = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(cells[x / 8])), _mm_set1_epi8(static_cast<char>(cells[x / 8 + 1])));
    }
    c = _mm_and_si128(c, _mm_set1_epi8(0x7F));
    const __m128i wrapped = _mm_andnot_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(kNoDirection)),
                                             _mm_cmpgt_epi8(c, _mm_set1_epi8(kRidgeKernelCount - 1)));
    c = _mm_sub_epi8(c, _mm_and_si128(wrapped, _mm_set1_epi8(kRidgeKernelCount)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(laneCode), c);
}

// Sixteen interior pixels p[0] .. p[15]; code[j] is pixel j's kernel index or kNoDirection.
// Every kernel of the group is evaluated once for all sixteen, and each pixel takes its own.
TAVRIN_WIDE void SmoothSixteenWide(const StrideKernel *kernels, const std::uint8_t *code, const std::uint8_t *p,
                                   std::ptrdiff_t w, std::uint8_t *out) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(code));
    __m128i result = _mm_setzero_si128();
    unsigned pending = 0xFFFFu;
    while (pending) {
        const int c = code[__builtin_ctz(pending)];
        const __m128i lanes = _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(c)));
        pending &= ~static_cast<unsigned>(_mm_movemask_epi8(lanes));
        __m128i values;
        if (c == kNoDirection) {
            values = Mean3x3Sixteen(p, w);
        } else {
            __m256i first, second;
            WeightedSums16Wide(kernels[c].plan, p, first, second);
            values = PackSixteen(DivideByKernelTotal(first), DivideByKernelTotal(second));
        }
        result = _mm_blendv_epi8(result, values, lanes);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
}

// Flat groups: every kernel (and the 3 x 3 mean) totals kRidgeKernelTotal, so a group of
// sixteen pixels whose whole window (kRidgeKernelReach around it) holds one value v comes out
// as v. For the groups of interior rows, at columns first + 16 k, the count of consecutive
// source rows so far whose stretch of the window's columns holds one value, and that value.
class FlatGroups {
public:
    FlatGroups(int width, int first, ScratchArena *scratch)
        : first_(first), run_(scratch, Groups(width, first), 0), value_(scratch, Groups(width, first), 0) {}
    // Takes the next source row in order.
    TAVRIN_WIDE void Feed(const std::uint8_t *line) {
        static_assert(kRidgeKernelReach <= 8, "the window's columns are two loads of sixteen");
        for (std::size_t k = 0; k < run_.size(); ++k) {
            const std::uint8_t *p = line + first_ + 16 * static_cast<int>(k);
            const std::uint8_t v = p[-kRidgeKernelReach];
            const __m128i all = _mm_set1_epi8(static_cast<char>(v));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - kRidgeKernelReach));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + kRidgeKernelReach));
            const bool flat = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(left, all), _mm_cmpeq_epi8(right, all))) == 0xFFFF;
            run_[k] = !flat ? 0 : run_[k] > 0 && value_[k] == v ? static_cast<std::uint16_t>(std::min(run_[k] + 1, 0xFFFF)) : 1;
            value_[k] = v;
        }
    }
    // Whether the group at column x of the row kRidgeKernelReach above the last row fed is
    // flat, and its value.
    bool Flat(int x, std::uint8_t &v) const {
        const int k = (x - first_) / 16;
        if ((x - first_) % 16 != 0 || k < 0 || static_cast<std::size_t>(k) >= run_.size() ||
            run_[static_cast<std::size_t>(k)] < 2 * kRidgeKernelReach + 1)
            return false;
        v = value_[static_cast<std::size_t>(k)];
        return true;
    }

private:
    static std::size_t Groups(int width, int first) {
        const int end = width - kRidgeKernelReach;  // interior groups end by the right band
        return end - first >= 16 ? static_cast<std::size_t>((end - first - 16) / 16 + 1) : 0;
    }

    int first_;
    ScratchBuffer<std::uint16_t> run_;
    ScratchBuffer<std::uint8_t> value_;
};

// Sixteen interior pixels from p, or their one value when their window is flat.
TAVRIN_WIDE inline void SmoothGroupWide(const StrideKernel *kernels, const std::uint8_t *laneCode, const std::uint8_t *p,
                                        std::ptrdiff_t w, std::uint8_t *out, const FlatGroups &flat, int x) {
    std::uint8_t v;
    if (flat.Flat(x, v))
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_set1_epi8(static_cast<char>(v)));
    else
        SmoothSixteenWide(kernels, laneCode, p, w, out);
}

// Groups of sixteen interior pixels of one row from x (a multiple of 8) while they end by
// end, with cells of 2 or 8 columns read straight from the row of cell codes; returns where it
// stopped.
TAVRIN_WIDE int SmoothRowWide(const StrideKernel *kernels, const std::uint8_t *cells, int cellSize, const std::uint8_t *line,
                              std::ptrdiff_t w, std::uint8_t *out, int x, int end, const FlatGroups &flat) {
    for (; x + 16 <= end; x += 16) {
        std::uint8_t v;
        if (flat.Flat(x, v)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_set1_epi8(static_cast<char>(v)));
            continue;
        }
        alignas(16) std::uint8_t laneCode[16];
        CellCodesSixteen(cells, x, cellSize, laneCode);
        SmoothSixteenWide(kernels, laneCode, line + x, w, out + x);
    }
    return x;
}
#endif

// ClippedKernel for a pixel whose kernel rows all lie inside the image: only the columns
// are checked.
int ClippedKernelColumns(const RidgeLineKernel &k, const std::uint8_t *p, std::ptrdiff_t stride, int x, int width) {
    std::int32_t sum = k.centre * p[0];
    std::int32_t total = k.centre;
    for (int i = 0; i < k.pairCount; ++i) {
        const int dx = k.pairs[i].dx, w = k.pairs[i].weight;
        const std::ptrdiff_t o = k.pairs[i].dy * stride + dx;
        if (static_cast<unsigned>(x + dx) < static_cast<unsigned>(width)) {
            sum += w * p[o];
            total += w;
        }
        if (static_cast<unsigned>(x - dx) < static_cast<unsigned>(width)) {
            sum += w * p[-o];
            total += w;
        }
    }
    return sum / total;
}

}  // namespace

const std::array<RidgeLineKernel, kRidgeKernelCount> &RidgeLineKernels() {
    static const std::array<RidgeLineKernel, kRidgeKernelCount> kernels = BuildKernels();
    return kernels;
}

void SmoothAlongRidges(ByteMap image, ConstByteMap directionCodes, int cellSize, ScratchArena *scratch) {
    SmoothAlongRidges(image, directionCodes, cellSize, PreferredVectorForm(), scratch);
}

void SmoothAlongRidges(ByteMap image, ConstByteMap directionCodes, int cellSize, VectorForm form, ScratchArena *scratch) {
    if (image.empty() || directionCodes.empty() || cellSize <= 0) return;
    const int w = image.width, h = image.height;
    const auto &kernels = RidgeLineKernels();

    StrideKernel strided[kRidgeKernelCount];
    for (int c = 0; c < kRidgeKernelCount; ++c) {
        StrideKernel &k = strided[c];
        k.plan.AddSingle(0, kernels[c].centre);
        k.reachX = k.reachY = 0;
        for (int i = 0; i < kernels[c].pairCount; ++i) {
            const RidgeLineKernel::Tap &tap = kernels[c].pairs[i];
            k.plan.AddPair(static_cast<std::ptrdiff_t>(tap.dy) * w + tap.dx, tap.weight);
            k.reachX = std::max<int>(k.reachX, std::abs(tap.dx));
            k.reachY = std::max<int>(k.reachY, std::abs(tap.dy));
        }
        k.plan.Finish();
    }

    // Direction cell of every column; a map smaller than the image is read at its last
    // column or row rather than past its end.
    const ScratchScope scope(scratch);
    ScratchBuffer<int> cellOfColumn(scratch, static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) cellOfColumn[x] = std::min(x / cellSize, directionCodes.width - 1);

    // Outputs are held back for kRidgeKernelReach rows, until no later output reads the
    // source row at their place, so every output sees only values from before the pass.
    constexpr int kDelay = kRidgeKernelReach + 1;
    ScratchBuffer<std::uint8_t> pending(scratch, static_cast<std::size_t>(kDelay) * w);
    const ConstByteMap src = image;
    // Sixteen interior pixels at a time in the 256-bit form.
    [[maybe_unused]] const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
#if TAVRIN_HAS_WIDE
    // The groups of interior rows start at the first multiple of 8 in from the left band.
    const int firstGroup = (std::min(kRidgeKernelReach, w) + kLanes - 1) / kLanes * kLanes;
    FlatGroups flat(wide ? w : 0, firstGroup, scratch);
    int rowsFed = 0;
#endif

    for (int y = 0; y < h; ++y) {
        std::uint8_t *out = pending.data() + static_cast<std::size_t>(y % kDelay) * w;
        const std::uint8_t *codes = directionCodes.row(std::min(y / cellSize, directionCodes.height - 1));
        const bool interiorRow = y >= kRidgeKernelReach && y < h - kRidgeKernelReach;
        const std::uint8_t *line = src.row(y);
        auto codeAt = [&](int x) { return codes[cellOfColumn[x]] & 0x7F; };
        auto borderPixel = [&](int x) {
            const int code = codeAt(x);
            if (code == kNoDirection) {
                const bool inside = x >= 1 && y >= 1 && x < w - 1 && y < h - 1;
                out[x] = static_cast<std::uint8_t>(inside ? Mean3x3(line + x, w) : ClippedMean3x3(src, x, y));
                return;
            }
            // Kernels shorter across an axis than the band reach the edge only closer to it.
            const StrideKernel &k = strided[KernelIndex(code)];
            const bool inside = x >= k.reachX && y >= k.reachY && x < w - k.reachX && y < h - k.reachY;
            const bool rowsInside = y >= k.reachY && y < h - k.reachY;
            out[x] = static_cast<std::uint8_t>(inside       ? WeightedSum(k.plan, line + x) / kRidgeKernelTotal
                                               : rowsInside ? ClippedKernelColumns(kernels[KernelIndex(code)], line + x, w, x, w)
                                                            : ClippedKernel(src, kernels[KernelIndex(code)], x, y));
        };
        auto interiorPixel = [&](int x) {
            const int code = codeAt(x);
            out[x] = static_cast<std::uint8_t>(code == kNoDirection ? Mean3x3(line + x, w)
                                                                    : WeightedSum(strided[KernelIndex(code)].plan, line + x) / kRidgeKernelTotal);
        };
        if (!interiorRow) {
            int x = 0;
#if TAVRIN_HAS_WIDE
            // Near the top and bottom the groups of sixteen whose kernels all stay inside the
            // rows (the 3 x 3 mean one row in) take the interior form; the others, and the
            // columns near the sides, go pixel by pixel.
            if (wide) {
                for (; x < std::min(2 * kLanes, w); ++x) borderPixel(x);
                for (; x + 2 * kLanes <= w - kRidgeKernelReach; x += 2 * kLanes) {
                    alignas(16) std::uint8_t laneCode[2 * kLanes];
                    bool inside = true;
                    for (int j = 0; j < 2 * kLanes; ++j) {
                        const int c = codeAt(x + j);
                        laneCode[j] = static_cast<std::uint8_t>(c == kNoDirection ? c : KernelIndex(c));
                        const int reach = c == kNoDirection ? 1 : strided[laneCode[j]].reachY;
                        inside = inside && y >= reach && y < h - reach;
                    }
                    if (inside) {
                        SmoothSixteenWide(strided, laneCode, line + x, w, out + x);
                    } else {
                        for (int j = 0; j < 2 * kLanes; ++j) borderPixel(x + j);
                    }
                }
            }
#endif
            for (; x < w; ++x) borderPixel(x);
        } else {
            const int interiorEnd = w - kRidgeKernelReach;  // first column of the right band
            int x = 0;
            for (; x < std::min(kRidgeKernelReach, w); ++x) borderPixel(x);
            // Up to the first multiple of 8, so that groups line up with the direction cells.
            for (; x < interiorEnd && (x % kLanes) != 0; ++x) interiorPixel(x);
#if TAVRIN_HAS_WIDE
            if (wide) {
                while (rowsFed <= y + kRidgeKernelReach) flat.Feed(src.row(rowsFed++));
                // The cells of the sixteen columns are read at once while they lie in the map.
                const bool direct = cellSize == 2 || cellSize == 8;
                const int directEnd = direct ? std::min(interiorEnd, directionCodes.width * cellSize) : x;
                x = SmoothRowWide(strided, codes, cellSize, line, w, out, x, directEnd, flat);
                for (; x + 2 * kLanes <= interiorEnd; x += 2 * kLanes) {
                    alignas(16) std::uint8_t laneCode[2 * kLanes];
                    for (int j = 0; j < 2 * kLanes; ++j) {
                        const int c = codeAt(x + j);
                        laneCode[j] = static_cast<std::uint8_t>(c == kNoDirection ? c : KernelIndex(c));
                    }
                    SmoothGroupWide(strided, laneCode, line + x, w, out + x, flat, x);
                }
            }
#endif
            // Groups of eight: every kernel that occurs in the group is evaluated once for all
            // eight pixels, and each pixel takes the sum of its own kernel.
            for (; x + kLanes <= interiorEnd; x += kLanes) {
                int code[kLanes];
                for (int j = 0; j < kLanes; ++j) code[j] = codeAt(x + j);
                bool uniform = code[0] != kNoDirection;
                for (int j = 1; j < kLanes; ++j) uniform = uniform && code[j] == code[0];
                if (uniform) {
                    std::int32_t sums[kLanes];
                    WeightedSums8(strided[KernelIndex(code[0])].plan, line + x, sums);
                    for (int j = 0; j < kLanes; ++j) out[x + j] = static_cast<std::uint8_t>(sums[j] / kRidgeKernelTotal);
                    continue;
                }
                unsigned pending = (1u << kLanes) - 1;
                while (pending) {
                    const int c = code[__builtin_ctz(pending)];
                    if (c == kNoDirection) {
                        for (int j = 0; j < kLanes; ++j)
                            if ((pending >> j & 1u) && code[j] == c) {
                                out[x + j] = static_cast<std::uint8_t>(Mean3x3(line + x + j, w));
                                pending &= ~(1u << j);
                            }
                        continue;
                    }
                    std::int32_t sums[kLanes];
                    WeightedSums8(strided[KernelIndex(c)].plan, line + x, sums);
                    for (int j = 0; j < kLanes; ++j)
                        if ((pending >> j & 1u) && code[j] == c) {
                            out[x + j] = static_cast<std::uint8_t>(sums[j] / kRidgeKernelTotal);
                            pending &= ~(1u << j);
                        }
                }
            }
            for (; x < interiorEnd; ++x) interiorPixel(x);
            for (; x < w; ++x) borderPixel(x);
        }
        const int done = y - kRidgeKernelReach;  // no output from row y + 1 on reads this row
        if (done >= 0)
            std::copy_n(pending.data() + static_cast<std::size_t>(done % kDelay) * w, w, image.row(done));
    }
    for (int y = std::max(0, h - kRidgeKernelReach); y < h; ++y)
        std::copy_n(pending.data() + static_cast<std::size_t>(y % kDelay) * w, w, image.row(y));
}

}  // namespace tavrin
