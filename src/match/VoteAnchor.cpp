#include "match/VoteAnchor.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "match/MatchDistance.h"
#include "match/MatchDistanceLanes.h"
#include "match/MatchDistanceWide.h"
#include "match/ScoreLanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {

constexpr int kBox = MatcherParams::kConsistencyBox;
constexpr int kPlaces = MatcherParams::kMaxCandidates;
static_assert(kPlaces == 4, "the vote packs the four candidates of two A minutiae into sixteen lanes");

// The voting candidates (local score 10 or more) of one A minutia; unused places are zero.
struct VotingCandidates {
    int count;
    std::uint8_t place[kPlaces];  // position in the pair entry
    VoteCandidateBytes bytes;     // B direction, partner and use of each place
    int support[kPlaces];
    // For the vector form, per used place k: (x, y, direction, 0, 0, 0, 4k, 0) of the partner as
    // the first of a combination and (x, y, 0, -direction, 0, 0, -k, 0) as the second, so that
    // one lane-wise subtraction gives (dx, dy, dir_j, dir_j2, 0, 0, 4k + k2, 0) of the
    // combination (k, k2).
    alignas(16) std::int16_t asFirst[kPlaces][8];
    alignas(16) std::int16_t asSecond[kPlaces][8];
};

// The geometry of the A vector between two A minutiae i and i2, shared by all their
// candidate combinations.
struct BoxPair {
    int distA;
    int angleAtI;   // direction of i - i2 relative to dir_i
    int angleAtI2;  // direction of i2 - i relative to dir_i2
    int tolD, tolA;
    int baseAtI;    // fold(dir_i - dir_i2) + 8
    int baseAtI2;   // fold(dir_i2 - dir_i) + 8
};

inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }

// |fold(a - b)| of two values 0..127: their circular distance modulo 128.
inline int CircularDistance(int a, int b) {
    const int r = (a - b) & 127;
    return r <= 64 ? r : 128 - r;
}

// The candidate combinations of one box pair one at a time: only those passing a direction
// test measure their B vector; the remaining tests are folded into the scores.
void VoteBoxPairPlain(const MatcherTables &tables, const MatchMinutia *tableB, const BoxPair &box,
                      const VotingCandidates &vi, const VotingCandidates &v2, int *bestAtI, int *bestAtI2) {
    const std::uint8_t *angleScore = tables.angleDiffScore;
    const std::uint8_t *distScore = tables.distDiffScore;
    const VoteMasks masks = ResidueMasks(box.baseAtI, box.baseAtI2, vi.bytes, v2.bytes);
    for (unsigned rest = masks.atI | masks.atI2; rest != 0; rest &= rest - 1) {
        const int c = std::countr_zero(rest);
        const int k = c >> 2, k2 = c & 3;
        const int dirJ = vi.bytes.direction[k], dirJ2 = v2.bytes.direction[k2];
        PolarVector fromJ2, fromJ;  // j - j2 and j2 - j
        const MatchMinutia &bj = tableB[vi.bytes.partner[k]], &bj2 = tableB[v2.bytes.partner[k2]];
        MatchDistanceBothWays(tables, bj.x - bj2.x, bj.y - bj2.y, fromJ2, fromJ);
        const int dd = AbsInt(box.distA - fromJ2.distance);
        const bool distanceAgrees = dd <= box.tolD;
        const int ddScore = distScore[Min(dd, MatcherParams::kDistDiffCap - 1)];
        // Each direction: its residue test (the mask bit), the angle test, then the score;
        // 0 when a test fails.
        auto score = [&](unsigned residueTest, int angleA, int theta, int ownDir, int base, int plus, int minus) {
            const int da = CircularDistance(angleA, (theta - ownDir) & 127);
            const int e = AbsInt(((base + plus - minus) & 127) - 8);
            const bool agrees = ((residueTest >> c) & 1u) && distanceAgrees && da <= box.tolA;
            const int sc = ddScore + angleScore[Min(da, MatcherParams::kAngleDiffCap - 1)] +
                           angleScore[Min(e, MatcherParams::kAngleDiffCap - 1)];
            return agrees ? sc : 0;
        };
        bestAtI[k] = Max(bestAtI[k], score(masks.atI, box.angleAtI, fromJ2.angle, dirJ, box.baseAtI, dirJ2, dirJ));
        bestAtI2[k2] = Max(bestAtI2[k2], score(masks.atI2, box.angleAtI2, fromJ.angle, dirJ2, box.baseAtI2, dirJ, dirJ2));
    }
}

#if defined(__SSE2__)
// |fold(a - b)| of values 0..127: the circular distance modulo 128.
inline __m128i CircularDistanceLanes(__m128i a, __m128i b) {
    const __m128i r = _mm_and_si128(_mm_sub_epi16(a, b), _mm_set1_epi16(127));
    return _mm_min_epi16(r, _mm_sub_epi16(_mm_set1_epi16(128), r));
}

// Candidate combinations that passed a direction test, waiting to be scored eight at a
// time. A record is two rows of eight 16-bit lanes: (dx, dy, dir_j, dir_j2, 0, 0, 4k + k2, 0)
// of combination (k, k2) and the geometry of its box pair, the q-th around i (distA, angleAtI,
// angleAtI2, tolD, tolA, baseAtI, baseAtI2, 16q). The residue tests are not queued: a queued
// combination uses two places with different partners, so its test in a direction is just
// its residue being 16 or less (the same both ways), which the scoring has at hand. The cell of the combination
// is 16q + 4k + k2; its two scores are stored there in the score grids (every cell is scored
// at most once, so plain stores, and cells not queued keep 0).
struct PendingCombinations {
    static constexpr int kCapacity = 64;
    static constexpr int kRecords = kCapacity + 64;  // four box pairs add at most 64 between checks
    int count = 0;
    alignas(16) std::int16_t record[kRecords][2][8];
};

// The scores of pending combinations l0 .. l0 + lanes - 1 (lanes <= 8), stored in the score grids.
inline void ScoreEight(const MatcherTables &tables, const PendingCombinations &p, int l0, int lanes,
                       std::int16_t *gridAtI, std::int16_t *gridAtI2) {
    const __m128i m127 = _mm_set1_epi16(127), eight = _mm_set1_epi16(8);
    __m128i rows[2][8], combination[8], box[8];
    for (int l = 0; l < 8; ++l)
        for (int h = 0; h < 2; ++h) rows[h][l] = _mm_load_si128(reinterpret_cast<const __m128i *>(p.record[l0 + l][h]));
    Transpose8(rows[0], combination);
    Transpose8(rows[1], box);
    const __m128i dirJ = combination[2], dirJ2 = combination[3];
    PolarLanes fromJ2, fromJ;  // j - j2 and j2 - j
    MatchDistanceBothWaysLanes(tables, combination[0], combination[1], fromJ2, fromJ);
    const __m128i dd = AbsLanes(_mm_sub_epi16(box[0], fromJ2.distance));
    const __m128i ddScore = DistScoreLanes(dd);
    const __m128i failsD = _mm_cmpgt_epi16(dd, box[3]);
    // The residue at i2, (baseAtI2 + dir_j - dir_j2) mod 128, is 16 minus the one at i modulo
    // 128 (baseAtI2 = 16 - baseAtI modulo 128), so both directions share its test and score.
    const __m128i residue = _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(box[5], dirJ2), dirJ), m127);
    const __m128i test = _mm_andnot_si128(failsD, _mm_cmplt_epi16(residue, _mm_set1_epi16(17)));
    const __m128i shared = _mm_add_epi16(ddScore, AngleScoreLanes(AbsLanes(_mm_sub_epi16(residue, eight))));
    auto direction = [&](__m128i angleA, __m128i theta, __m128i ownDir) {
        const __m128i da = CircularDistanceLanes(angleA, _mm_and_si128(_mm_sub_epi16(theta, ownDir), m127));
        const __m128i agrees = _mm_andnot_si128(_mm_cmpgt_epi16(da, box[4]), test);
        return _mm_and_si128(agrees, _mm_add_epi16(shared, AngleScoreLanes(da)));
    };
    alignas(16) std::int16_t scAtI[8], scAtI2[8], cells[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(scAtI), direction(box[1], fromJ2.angle, dirJ));
    _mm_store_si128(reinterpret_cast<__m128i *>(scAtI2), direction(box[2], fromJ.angle, dirJ2));
    _mm_store_si128(reinterpret_cast<__m128i *>(cells), _mm_add_epi16(combination[6], box[7]));
    for (int l = 0; l < lanes; ++l) {
        const auto cell = static_cast<std::uint16_t>(cells[l]);
        gridAtI[cell] = scAtI[l];
        gridAtI2[cell] = scAtI2[l];
    }
}

// The remaining tests and the scores of the pending combinations, stored in the score grids.
void ScorePending(const MatcherTables &tables, PendingCombinations &p, std::int16_t *gridAtI, std::int16_t *gridAtI2) {
    for (int l0 = 0; l0 < p.count; l0 += 8) ScoreEight(tables, p, l0, p.count - l0 < 8 ? p.count - l0 : 8, gridAtI, gridAtI2);
    p.count = 0;
}

#if TAVRIN_HAS_WIDE
TAVRIN_WIDE inline __m256i AbsWide(__m256i v) { return _mm256_max_epi16(v, _mm256_sub_epi16(_mm256_setzero_si256(), v)); }
// AngleScoreLanes in sixteen lanes.
TAVRIN_WIDE inline __m256i AngleScoreWide(__m256i d) {
    const __m256i steep = _mm256_add_epi16(_mm256_sub_epi16(_mm256_set1_epi16(11), _mm256_add_epi16(d, d)),
                                           _mm256_cmpeq_epi16(d, _mm256_setzero_si256()));
    return _mm256_max_epi16(steep, _mm256_add_epi16(_mm256_set1_epi16(2), _mm256_cmpgt_epi16(d, _mm256_set1_epi16(6))));
}
// The score of one direction of sixteen combinations, as the direction step of ScoreEight
// (test and shared: the distance and residue tests and scores, the same both ways).
TAVRIN_WIDE inline __m256i DirectionScoreWide(__m256i angleA, __m256i theta, __m256i ownDir, __m256i test, __m256i shared,
                                              __m256i tolA) {
    const __m256i m127 = _mm256_set1_epi16(127);
    const __m256i r = _mm256_and_si256(_mm256_sub_epi16(angleA, _mm256_and_si256(_mm256_sub_epi16(theta, ownDir), m127)), m127);
    const __m256i da = _mm256_min_epi16(r, _mm256_sub_epi16(_mm256_set1_epi16(128), r));
    const __m256i agrees = _mm256_andnot_si256(_mm256_cmpgt_epi16(da, tolA), test);
    return _mm256_and_si256(agrees, _mm256_add_epi16(shared, AngleScoreWide(da)));
}

// ScoreEight for combinations l0 .. l0 + lanes - 1 (lanes <= 16) in 256-bit lanes: records
// l0 + l and l0 + 8 + l share a row, so each half transposes as in the eight-lane form.
TAVRIN_WIDE inline void ScoreSixteen(const MatcherTables &tables, const PendingCombinations &p, int l0, int lanes,
                                     std::int16_t *gridAtI, std::int16_t *gridAtI2) {
    __m256i rows[2][8], combination[8], box[8];
    for (int l = 0; l < 8; ++l)
        for (int h = 0; h < 2; ++h) rows[h][l] = LoadHalves(p.record[l0 + l][h], p.record[l0 + 8 + l][h]);
    Transpose8Wide(rows[0], combination);
    Transpose8Wide(rows[1], box);
    const __m256i dirJ = combination[2], dirJ2 = combination[3];
    PolarWide fromJ2, fromJ;  // j - j2 and j2 - j
    MatchDistanceBothWaysWide(tables, combination[0], combination[1], fromJ2, fromJ);
    const __m256i dd = AbsWide(_mm256_sub_epi16(box[0], fromJ2.distance));
    const __m256i ddScore = _mm256_sub_epi16(_mm256_set1_epi16(10), _mm256_mulhi_epu16(dd, _mm256_set1_epi16(21846)));
    const __m256i failsD = _mm256_cmpgt_epi16(dd, box[3]);
    const __m256i residue = _mm256_and_si256(_mm256_sub_epi16(_mm256_add_epi16(box[5], dirJ2), dirJ), _mm256_set1_epi16(127));
    const __m256i test = _mm256_andnot_si256(failsD, _mm256_cmpgt_epi16(_mm256_set1_epi16(17), residue));
    const __m256i shared =
        _mm256_add_epi16(ddScore, AngleScoreWide(AbsWide(_mm256_sub_epi16(residue, _mm256_set1_epi16(8)))));
    // Lane l of the low half is record l0 + l, of the high half record l0 + 8 + l.
    alignas(32) std::int16_t scAtI[16], scAtI2[16], cells[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(scAtI),
                        DirectionScoreWide(box[1], fromJ2.angle, dirJ, test, shared, box[4]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(scAtI2),
                        DirectionScoreWide(box[2], fromJ.angle, dirJ2, test, shared, box[4]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cells), _mm256_add_epi16(combination[6], box[7]));
    for (int l = 0; l < lanes; ++l) {
        const auto cell = static_cast<std::uint16_t>(cells[l]);
        gridAtI[cell] = scAtI[l];
        gridAtI2[cell] = scAtI2[l];
    }
}

// ScorePending sixteen at a time; a remainder of eight or fewer takes one eight-lane step.
TAVRIN_WIDE void ScorePendingWide(const MatcherTables &tables, PendingCombinations &p, std::int16_t *gridAtI,
                                  std::int16_t *gridAtI2) {
    int l0 = 0;
    for (; p.count - l0 > 8; l0 += 16) ScoreSixteen(tables, p, l0, p.count - l0 < 16 ? p.count - l0 : 16, gridAtI, gridAtI2);
    if (l0 < p.count) ScoreEight(tables, p, l0, p.count - l0, gridAtI, gridAtI2);
    p.count = 0;
}
#endif

// The angle tolerance steps of a set of tables; those of the module's constant tables are
// made once.
AngleToleranceSteps AngleStepsOf(const MatcherTables &tables) {
    static const AngleToleranceSteps prepared = MakeAngleToleranceSteps(GetMatcherTables().angleTolerance);
    return &tables == &GetMatcherTables() ? prepared : MakeAngleToleranceSteps(tables.angleTolerance);
}

// The geometry rows of the box pairs of i with near[0 .. count - 1], eight at a time in lanes
// (every A position within the lane range): row q holds (distA, angleAtI, angleAtI2, tolD,
// tolA, baseAtI, baseAtI2, 16q) of the pair (i, near[q]), as the plain path forms them.
// positions[k] is (x, y, direction, 0) of A minutia k (set for i and its near ones). Rows up
// to count rounded up to eight are written; those past count are never read.
inline void BoxGeometryLanes(const MatcherTables &tables, const AngleToleranceSteps &angleSteps, int i,
                             const std::int16_t (*positions)[4], const int *near, int count, std::int16_t (*rows)[8]) {
    const __m128i xi = _mm_set1_epi16(positions[i][0]), yi = _mm_set1_epi16(positions[i][1]);
    const __m128i di = _mm_set1_epi16(positions[i][2]);
    const __m128i m127 = _mm_set1_epi16(127), eight = _mm_set1_epi16(8);
    const __m128i cellSteps = _mm_setr_epi16(0, 16, 32, 48, 64, 80, 96, 112);
    for (int q0 = 0; q0 < count; q0 += 8) {
        // Lanes past count measure i against itself.
        __m128i r[8];
        for (int l = 0; l < 8; ++l)
            r[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(positions[q0 + l < count ? near[q0 + l] : i]));
        const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpacklo_epi16(r[2], r[3]);
        const __m128i a2 = _mm_unpacklo_epi16(r[4], r[5]), a3 = _mm_unpacklo_epi16(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a1), b1 = _mm_unpackhi_epi32(a0, a1);
        const __m128i b2 = _mm_unpacklo_epi32(a2, a3), b3 = _mm_unpackhi_epi32(a2, a3);
        const __m128i x2 = _mm_unpacklo_epi64(b0, b2), y2 = _mm_unpackhi_epi64(b0, b2), dir2 = _mm_unpacklo_epi64(b1, b3);
        PolarLanes fromI2, fromI;  // i - i2 and i2 - i
        MatchDistanceBothWaysLanes(tables, _mm_sub_epi16(xi, x2), _mm_sub_epi16(yi, y2), fromI2, fromI);
        __m128i fields[8] = {
            fromI2.distance,
            _mm_and_si128(_mm_sub_epi16(fromI2.angle, _mm_and_si128(di, m127)), m127),
            _mm_and_si128(_mm_sub_epi16(fromI.angle, _mm_and_si128(dir2, m127)), m127),
            DistToleranceLanes(fromI2.distance),
            AngleToleranceLanes(angleSteps, fromI2.distance),
            _mm_add_epi16(FoldLanes(_mm_sub_epi16(di, dir2)), eight),
            _mm_add_epi16(FoldLanes(_mm_sub_epi16(dir2, di)), eight),
            _mm_add_epi16(_mm_set1_epi16(static_cast<short>(16 * q0)), cellSteps),
        };
        __m128i out[8];
        Transpose8(fields, out);
        for (int c = 0; c < 8; ++c) _mm_store_si128(reinterpret_cast<__m128i *>(rows[q0 + c]), out[c]);
    }
}

#if TAVRIN_HAS_WIDE
// DistToleranceLanes and AngleToleranceLanes in sixteen lanes.
TAVRIN_WIDE inline __m256i DistToleranceWide(__m256i d) {
    const __m256i k = _mm256_min_epi16(d, _mm256_set1_epi16(724));
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(k, _mm256_set1_epi16(19)), _mm256_set1_epi16(250));
    const __m256i t = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(5243)), 3);
    return _mm256_min_epi16(_mm256_max_epi16(t, _mm256_set1_epi16(7)), _mm256_set1_epi16(20));
}
TAVRIN_WIDE inline __m256i AngleToleranceWide(const AngleToleranceSteps &steps, __m256i d) {
    const __m256i k = _mm256_min_epi16(d, _mm256_set1_epi16(723));
    __m256i t = _mm256_set1_epi16(steps.first);
    for (int s = 0; s < 6; ++s)
        t = _mm256_add_epi16(t, _mm256_cmpgt_epi16(k, _mm256_set1_epi16(static_cast<short>(steps.drop[s] - 1))));
    return _mm256_blendv_epi8(t, _mm256_set1_epi16(steps.last), _mm256_cmpgt_epi16(d, _mm256_set1_epi16(723)));
}

// FoldLanes in sixteen lanes.
TAVRIN_WIDE inline __m256i FoldWide(__m256i d) {
    const __m256i half = _mm256_set1_epi16(MatcherParams::kHalfTurn), range = _mm256_set1_epi16(MatcherParams::kDirectionRange);
    return _mm256_add_epi16(_mm256_sub_epi16(d, _mm256_and_si256(_mm256_cmpgt_epi16(d, half), range)),
                            _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_sub_epi16(_mm256_setzero_si256(), half), d), range));
}

// BoxGeometryLanes sixteen box pairs at a time: the low half of each step holds pairs q0 .. q0 + 7,
// the high half q0 + 8 .. q0 + 15, lane for lane as the eight-lane form. Rows up to count
// rounded up to sixteen are written.
TAVRIN_WIDE void BoxGeometryLanesWide(const MatcherTables &tables, const AngleToleranceSteps &angleSteps, int i,
                                      const std::int16_t (*positions)[4], const int *near, int count,
                                      std::int16_t (*rows)[8]) {
    const __m256i xi = _mm256_set1_epi16(positions[i][0]), yi = _mm256_set1_epi16(positions[i][1]);
    const __m256i di = _mm256_set1_epi16(positions[i][2]);
    const __m256i m127 = _mm256_set1_epi16(127), eight = _mm256_set1_epi16(8);
    const __m256i cellSteps = _mm256_setr_epi16(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240);
    for (int q0 = 0; q0 < count; q0 += 16) {
        // Lanes past count measure i against itself.
        __m256i r[8];
        for (int l = 0; l < 8; ++l) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(positions[q0 + l < count ? near[q0 + l] : i]));
            const __m128i high =
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(positions[q0 + 8 + l < count ? near[q0 + 8 + l] : i]));
            r[l] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        }
        const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpacklo_epi16(r[2], r[3]);
        const __m256i a2 = _mm256_unpacklo_epi16(r[4], r[5]), a3 = _mm256_unpacklo_epi16(r[6], r[7]);
        const __m256i b0 = _mm256_unpacklo_epi32(a0, a1), b1 = _mm256_unpackhi_epi32(a0, a1);
        const __m256i b2 = _mm256_unpacklo_epi32(a2, a3), b3 = _mm256_unpackhi_epi32(a2, a3);
        const __m256i x2 = _mm256_unpacklo_epi64(b0, b2), y2 = _mm256_unpackhi_epi64(b0, b2);
        const __m256i dir2 = _mm256_unpacklo_epi64(b1, b3);
        PolarWide fromI2, fromI;  // i - i2 and i2 - i
        MatchDistanceBothWaysWide(tables, _mm256_sub_epi16(xi, x2), _mm256_sub_epi16(yi, y2), fromI2, fromI);
        const __m256i fields[8] = {
            fromI2.distance,
            _mm256_and_si256(_mm256_sub_epi16(fromI2.angle, _mm256_and_si256(di, m127)), m127),
            _mm256_and_si256(_mm256_sub_epi16(fromI.angle, _mm256_and_si256(dir2, m127)), m127),
            DistToleranceWide(fromI2.distance),
            AngleToleranceWide(angleSteps, fromI2.distance),
            _mm256_add_epi16(FoldWide(_mm256_sub_epi16(di, dir2)), eight),
            _mm256_add_epi16(FoldWide(_mm256_sub_epi16(dir2, di)), eight),
            _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(16 * q0)), cellSteps),
        };
        __m256i out[8];
        Transpose8Wide(fields, out);
        for (int c = 0; c < 8; ++c) {
            _mm_store_si128(reinterpret_cast<__m128i *>(rows[q0 + c]), _mm256_castsi256_si128(out[c]));
            _mm_store_si128(reinterpret_cast<__m128i *>(rows[q0 + 8 + c]), _mm256_extracti128_si256(out[c], 1));
        }
    }
}
#endif

// Queues the combinations of one box pair (geometry row as BoxGeometryLanes forms it) that
// pass a direction test.
inline void QueueBoxPair(const std::int16_t *row, const VotingCandidates &vi, const VotingCandidates &v2,
                         PendingCombinations &p) {
    const VoteMasks masks = ResidueMasks(row[5], row[6], vi.bytes, v2.bytes);
    const __m128i geometry = _mm_load_si128(reinterpret_cast<const __m128i *>(row));
    int l = p.count;
    // Writes the record of combination c (0..15) at l; c = 16 (none) writes one of places 0,
    // which every voter uses.
    auto put = [&](unsigned c) {
        const __m128i combination =
            _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(vi.asFirst[(c >> 2) & 3])),
                          _mm_load_si128(reinterpret_cast<const __m128i *>(v2.asSecond[c & 3])));
        _mm_store_si128(reinterpret_cast<__m128i *>(p.record[l][0]), combination);
        _mm_store_si128(reinterpret_cast<__m128i *>(p.record[l][1]), geometry);
    };
    // The number of passing combinations is as unpredictable as the data: the first four take
    // four writes whatever it is (those past it land beyond the count, are never scored and are
    // written over later), without a branch on it; only further ones take a loop.
    unsigned rest = masks.atI | masks.atI2;
    for (int u = 0; u < 2; ++u) {
        put(static_cast<unsigned>(std::countr_zero(rest | 0x10000u)));
        l += rest != 0;
        rest &= rest - 1;
    }
    for (; rest != 0; rest &= rest - 1, ++l) put(static_cast<unsigned>(std::countr_zero(rest)));
    p.count = l;
}

// The residue tests of the sixteen combinations of two voters in byte lanes: lane 4k + k2
// holds place k of i (rows of four bytes) against place k2 of i2 (columns).
inline __m128i RowBytes(const std::uint8_t *b) {
    std::uint32_t w;
    std::memcpy(&w, b, 4);
    const __m128i x = _mm_cvtsi32_si128(static_cast<int>(w));
    const __m128i twice = _mm_unpacklo_epi8(x, x);
    return _mm_unpacklo_epi16(twice, twice);
}
inline __m128i ColumnBytes(const std::uint8_t *b) {
    std::uint32_t w;
    std::memcpy(&w, b, 4);
    return _mm_set1_epi32(static_cast<int>(w));
}
// Combinations whose two places are used and whose partners differ.
inline __m128i UsableLanes(const VoteCandidateBytes &vi, const VoteCandidateBytes &v2) {
    return _mm_andnot_si128(_mm_cmpeq_epi8(RowBytes(vi.partner), ColumnBytes(v2.partner)),
                            _mm_and_si128(RowBytes(vi.used), ColumnBytes(v2.used)));
}
// (r mod 128) <= 16, byte by byte.
inline __m128i WithinSixteen(__m128i r) {
    return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_and_si128(r, _mm_set1_epi8(127)), _mm_set1_epi8(16)), _mm_setzero_si128());
}

// The usable combinations whose residue (base + dir(k2) - dir(k)) mod 128 is 16 or less:
// bit 4k + k2, place k of vi, k2 of v2; the mask at i of ResidueMasks. The test at i2 of a
// box pair gives the same mask: its base is 16 - base at i modulo 128 (fold(-d) = -fold(d)
// modulo 128), so its residue is 16 minus the one at i modulo 128, and r <= 16 exactly when
// (16 - r) mod 128 <= 16.
inline unsigned ResidueMaskLanes(int base, const VoteCandidateBytes &vi, const VoteCandidateBytes &v2) {
    const __m128i r = _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(static_cast<char>(base)), ColumnBytes(v2.direction)),
                                   RowBytes(vi.direction));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(WithinSixteen(r), UsableLanes(vi, v2))));
}

// Queues the combinations of the box pairs of i with near[0 .. count - 1] (geometry rows as
// BoxGeometryLanes forms them) that pass a direction test, as QueueBoxPair one by one would.
// The direction tests of all box pairs are made first, with no branch on their outcome; the
// passing combinations of four box pairs then take one loop over the 64 bits of their masks,
// so the loop's unpredictable end comes once per four box pairs and waits only for masks
// already made. flush() scores the queue once it holds kCapacity or more. The box pairs
// queueing anything are listed in active (their number; returned); only their cells of the
// score grids are cleared, the others are neither written nor to be read.
template <typename Flush>
inline int QueueBoxPairs(const std::int16_t (*rows)[8], const VotingCandidates &vi, const VotingCandidates *voting,
                         const int *near, int count, PendingCombinations &p, std::int16_t *gridAtI,
                         std::int16_t *gridAtI2, int *active, Flush flush) {
    constexpr int kWords = (MatcherParams::kMaxMinutiae + 3) / 4;
    std::uint64_t words[kWords];  // bit 16s + 4k + k2: box pair 4w + s passes a test
    const std::int16_t(*second[MatcherParams::kMaxMinutiae])[8];  // asSecond of near[q]
    const int wordCount = (count + 3) / 4;
    int activeCount = 0;
    for (int w = 0; w < wordCount; ++w) {
        std::uint64_t passing = 0;
        for (int s = 0; s < 4 && 4 * w + s < count; ++s) {
            const int q = 4 * w + s;
            const VotingCandidates &v2 = voting[near[q]];
            second[q] = v2.asSecond;
            // baseAtI2 = 16 - baseAtI modulo 128, so the two direction tests agree (see ResidueMaskLanes).
            const unsigned m = ResidueMaskLanes(rows[q][5], vi.bytes, v2.bytes);
            passing |= std::uint64_t{m} << (16 * s);
            // Every box pair writes over the next free place, only those queueing anything advance.
            active[activeCount] = q;
            activeCount += m != 0;
        }
        words[w] = passing;
    }
    const __m128i zero = _mm_setzero_si128();
    for (int a = 0; a < activeCount; ++a) {
        for (int h = 0; h < 16; h += 8) {
            _mm_store_si128(reinterpret_cast<__m128i *>(gridAtI + 16 * active[a] + h), zero);
            _mm_store_si128(reinterpret_cast<__m128i *>(gridAtI2 + 16 * active[a] + h), zero);
        }
    }
    for (int w = 0; w < wordCount; ++w) {
        int l = p.count;
        for (std::uint64_t rest = words[w]; rest != 0; rest &= rest - 1, ++l) {
            const int c = std::countr_zero(rest);
            const int q = 4 * w + (c >> 4);
            const __m128i combination =
                _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(vi.asFirst[(c >> 2) & 3])),
                              _mm_load_si128(reinterpret_cast<const __m128i *>(second[q][c & 3])));
            _mm_store_si128(reinterpret_cast<__m128i *>(p.record[l][0]), combination);
            _mm_store_si128(reinterpret_cast<__m128i *>(p.record[l][1]), _mm_load_si128(reinterpret_cast<const __m128i *>(rows[q])));
        }
        p.count = l;
        if (p.count >= PendingCombinations::kCapacity) flush();
    }
    return activeCount;
}

// Adds the best score per place of the box pairs active[0 .. activeCount - 1] around i (by
// their number q), from the score grids, to the supports: place k of i gathers the largest of
// cells 16q + 4k + 0..3 of gridAtI, place k2 of near[q] the largest of cells 16q + 0..3 * 4 + k2
// of gridAtI2. Unused places and combinations not queued have 0 there; a best is never below 0.
// The sums of i stay in 16-bit lanes: at most 254 box pairs of best 32 or less each.
inline void AddGridSupports(const std::int16_t *gridAtI, const std::int16_t *gridAtI2, const int *near, const int *active,
                            int activeCount, VotingCandidates *voting, VotingCandidates &vi) {
    const __m128i zero = _mm_setzero_si128();
    // Every lane of a group of four holds the group's largest.
    auto groupMax = [](__m128i x) {
        x = _mm_max_epi16(x, _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_max_epi16(x, _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(1, 0, 3, 2)));
    };
    __m128i sumLow = zero, sumHigh = zero;  // lanes 0 and 4: places 0 and 1 (low), 2 and 3 (high)
    for (int a = 0; a < activeCount; ++a) {
        const int q = active[a];
        const std::int16_t *cellsAtI = gridAtI + 16 * q, *cellsAtI2 = gridAtI2 + 16 * q;
        sumLow = _mm_add_epi16(sumLow, _mm_max_epi16(groupMax(_mm_load_si128(reinterpret_cast<const __m128i *>(cellsAtI))), zero));
        sumHigh = _mm_add_epi16(sumHigh, _mm_max_epi16(groupMax(_mm_load_si128(reinterpret_cast<const __m128i *>(cellsAtI + 8))), zero));
        __m128i atI2 = _mm_max_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(cellsAtI2)),
                                     _mm_load_si128(reinterpret_cast<const __m128i *>(cellsAtI2 + 8)));
        atI2 = _mm_max_epi16(_mm_max_epi16(atI2, _mm_srli_si128(atI2, 8)), zero);  // lanes 0..3: places 0..3
        int *support = voting[near[q]].support;
        const __m128i sum = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(support)), _mm_unpacklo_epi16(atI2, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(support), sum);
    }
    vi.support[0] += _mm_extract_epi16(sumLow, 0);
    vi.support[1] += _mm_extract_epi16(sumLow, 4);
    vi.support[2] += _mm_extract_epi16(sumHigh, 0);
    vi.support[3] += _mm_extract_epi16(sumHigh, 4);
}

#if TAVRIN_HAS_WIDE
// Every lane of a group of four holds the group's largest (the groups of AddGridSupports).
TAVRIN_WIDE inline __m256i GroupMaxWide(__m256i x) {
    x = _mm256_max_epi16(x, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_max_epi16(x, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(1, 0, 3, 2)));
}

// AddGridSupports with the sixteen cells of a box pair in one 256-bit step.
TAVRIN_WIDE void AddGridSupportsWide(const std::int16_t *gridAtI, const std::int16_t *gridAtI2, const int *near,
                                     const int *active, int activeCount, VotingCandidates *voting, VotingCandidates &vi) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum = zero;  // lanes 0, 4, 8 and 12: places 0 to 3
    for (int a = 0; a < activeCount; ++a) {
        const int q = active[a];
        const __m256i cellsAtI = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(gridAtI + 16 * q));
        sum = _mm256_add_epi16(sum, _mm256_max_epi16(GroupMaxWide(cellsAtI), zero));
        const __m256i cellsAtI2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(gridAtI2 + 16 * q));
        __m128i atI2 = _mm_max_epi16(_mm256_castsi256_si128(cellsAtI2), _mm256_extracti128_si256(cellsAtI2, 1));
        atI2 = _mm_max_epi16(_mm_max_epi16(atI2, _mm_srli_si128(atI2, 8)), _mm_setzero_si128());  // lanes 0..3: places 0..3
        int *support = voting[near[q]].support;
        const __m128i added = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(support)),
                                            _mm_unpacklo_epi16(atI2, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(support), added);
    }
    vi.support[0] += _mm256_extract_epi16(sum, 0);
    vi.support[1] += _mm256_extract_epi16(sum, 4);
    vi.support[2] += _mm256_extract_epi16(sum, 8);
    vi.support[3] += _mm256_extract_epi16(sum, 12);
}
#endif
#endif

}  // namespace

VoteMasks ResidueMasksPlain(int baseAtI, int baseAtI2, const VoteCandidateBytes &vi, const VoteCandidateBytes &v2) {
    VoteMasks m{0, 0};
    for (int k = 0; k < kPlaces; ++k) {
        for (int k2 = 0; k2 < kPlaces; ++k2) {
            if (!vi.used[k] || !v2.used[k2] || vi.partner[k] == v2.partner[k2]) continue;
            const unsigned bit = 1u << (4 * k + k2);
            if (((baseAtI + v2.direction[k2] - vi.direction[k]) & 127) <= 16) m.atI |= bit;
            if (((baseAtI2 + vi.direction[k] - v2.direction[k2]) & 127) <= 16) m.atI2 |= bit;
        }
    }
    return m;
}

VoteMasks ResidueMasks(int baseAtI, int baseAtI2, const VoteCandidateBytes &vi, const VoteCandidateBytes &v2) {
#if defined(__SSE2__)
    const __m128i atI2 = _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(static_cast<char>(baseAtI2)), RowBytes(vi.direction)),
                                      ColumnBytes(v2.direction));
    return {ResidueMaskLanes(baseAtI, vi, v2),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(WithinSixteen(atI2), UsableLanes(vi, v2))))};
#else
    return ResidueMasksPlain(baseAtI, baseAtI2, vi, v2);
#endif
}

// A vote runs between a candidate (i, j) and a candidate (i2, j2) of another A minutia in
// the box around i, and each also runs the other way; both use the same two vectors (A
// between i and i2, B between j and j2) and the same distance test, so every pair of A
// minutiae is visited once and every vector measured once for both directions. Per voter
// the best agreeing candidate counts: the support of a candidate is the sum over the A
// minutiae around it of the best score among their candidates (integer maxima and sums, so
// the order of the visits does not matter).
//
// The outcomes of the tests are as unpredictable as the data, so the inner work is written
// without branches on them: the A minutiae inside the box are gathered into a list first,
// the direction tests of all sixteen candidate combinations of a pair of A minutiae are made
// at once, and only the combinations passing one of them go on. The geometry of the A pairs
// around i is measured eight pairs at a time in lanes; the passing combinations are queued
// with the geometry of their A pair and scored eight at a time in vector lanes (sixteen in
// the wide form: B vector, distance and angle tests, scores); the best per place and pair of
// A minutiae is kept until all pairs around i are done, then added to the supports. Tables
// with B positions beyond the lane range take the same steps one combination at a time
// (A positions beyond it: the A geometry one pair at a time).
AnchorPair VoteAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable, bool wide) {
    VotingCandidates voting[MatcherParams::kMaxMinutiae];
    int voters[MatcherParams::kMaxMinutiae + 8] = {};  // the A minutiae with voting candidates (padded for the lanes)
    int voterCount = 0;
    bool lanes = true;  // every B position fits the vector form
    for (int i = 0; i < nA; ++i) {
        VotingCandidates &v = voting[i];
        // Unused places zero; the vector records are written for used places only (and read
        // only for them), so they are left as they are.
        v.count = 0;
        std::memset(v.place, 0, sizeof v.place);
        v.bytes = VoteCandidateBytes{};
        std::memset(v.support, 0, sizeof v.support);
        for (int k = 0; k < pairTable[i].count; ++k) {
            PairCandidate &c = pairTable[i].candidates[k];
            c.secondary = 0;
            if (c.primary < MatcherParams::kLocalScoreFloor) continue;
            const MatchMinutia &b = tableB[c.partner];
            v.place[v.count] = static_cast<std::uint8_t>(k);
            v.bytes.partner[v.count] = c.partner;
            v.bytes.direction[v.count] = b.direction;
            v.bytes.used[v.count] = 0xFF;
            const auto x = static_cast<std::int16_t>(b.x), y = static_cast<std::int16_t>(b.y);
            const std::int16_t first[8] = {x, y, b.direction, 0, 0, 0, static_cast<std::int16_t>(4 * v.count), 0};
            const std::int16_t second[8] = {x, y, 0, static_cast<std::int16_t>(-b.direction),
                                            0, 0, static_cast<std::int16_t>(-v.count), 0};
            std::memcpy(v.asFirst[v.count], first, sizeof first);
            std::memcpy(v.asSecond[v.count], second, sizeof second);
#if defined(__SSE2__)
            lanes = lanes && AbsInt(b.x) <= kLaneCoordinate && AbsInt(b.y) <= kLaneCoordinate;
#endif
            ++v.count;
        }
        // A minutia whose candidates all score below 10 contributes nothing.
        if (v.count > 0) voters[voterCount++] = i;
    }
#if defined(__SSE2__)
    // The voters' positions in 16-bit lanes for the box test, padded with positions outside
    // every box; used when every A position fits the lanes.
    constexpr std::int16_t kFarAway = 16000;
    alignas(16) std::int16_t voterX[MatcherParams::kMaxMinutiae + 8], voterY[MatcherParams::kMaxMinutiae + 8];
    alignas(8) std::int16_t voterPositions[MatcherParams::kMaxMinutiae][4];  // by A position, voters only
    bool lanesA = true;
    for (int q = 0; q < voterCount; ++q) {
        const MatchMinutia &a = tableA[voters[q]];
        lanesA = lanesA && AbsInt(a.x) <= kLaneCoordinate && AbsInt(a.y) <= kLaneCoordinate;
        voterX[q] = static_cast<std::int16_t>(a.x);
        voterY[q] = static_cast<std::int16_t>(a.y);
        const std::int16_t position[4] = {voterX[q], voterY[q], a.direction, 0};
        std::memcpy(voterPositions[voters[q]], position, sizeof position);
    }
    for (int q = voterCount; q < voterCount + 8; ++q) voterX[q] = voterY[q] = kFarAway;
#endif

#if !defined(__SSE2__)
    (void)lanes;
#endif
    int near[MatcherParams::kMaxMinutiae + 8];
#if defined(__SSE2__)
    PendingCombinations pending{};  // zeroed: lanes past the count always hold valid values
    // The scores of the combinations around i by cell (see PendingCombinations).
    alignas(16) std::int16_t gridAtI[16 * MatcherParams::kMaxMinutiae], gridAtI2[16 * MatcherParams::kMaxMinutiae];
    alignas(16) std::int16_t boxRows[MatcherParams::kMaxMinutiae + 16][8];  // geometry of the box pairs around i
    int active[MatcherParams::kMaxMinutiae];  // numbers of the box pairs around i whose grid cells count
    auto *scorePending = &ScorePending;
    const AngleToleranceSteps angleSteps = AngleStepsOf(tables);
#if TAVRIN_HAS_WIDE
    if (wide) scorePending = &ScorePendingWide;
#endif
#endif
#if !TAVRIN_HAS_WIDE
    (void)wide;
#endif
    for (int qa = 0; qa < voterCount; ++qa) {
        const int i = voters[qa];
        const MatchMinutia &ai = tableA[i];
        VotingCandidates &vi = voting[i];
        // The later voters inside the box around i.
        int nearCount = 0;
#if defined(__SSE2__)
        if (lanesA) {
            const __m128i xi = _mm_set1_epi16(static_cast<short>(ai.x)), yi = _mm_set1_epi16(static_cast<short>(ai.y));
            const __m128i box = _mm_set1_epi16(kBox);
            for (int qb0 = qa + 1; qb0 < voterCount; qb0 += 8) {
                const __m128i dx = _mm_sub_epi16(xi, _mm_loadu_si128(reinterpret_cast<const __m128i *>(voterX + qb0)));
                const __m128i dy = _mm_sub_epi16(yi, _mm_loadu_si128(reinterpret_cast<const __m128i *>(voterY + qb0)));
                const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(AbsLanes(dx), box), _mm_cmpgt_epi16(AbsLanes(dy), box));
                // Lanes past the last voter hold far positions: always outside. Every lane writes
                // (over the next free place, without a branch); only those inside advance.
                const unsigned inside = ~static_cast<unsigned>(_mm_movemask_epi8(outside));
                for (int l = 0; l < 8; ++l) {
                    near[nearCount] = voters[qb0 + l];
                    nearCount += (inside >> (2 * l)) & 1u;
                }
            }
        } else
#endif
        for (int qb = qa + 1; qb < voterCount; ++qb) {
            const MatchMinutia &a2 = tableA[voters[qb]];
            near[nearCount] = voters[qb];
            nearCount += AbsInt(ai.x - a2.x) <= kBox && AbsInt(ai.y - a2.y) <= kBox;
        }
#if defined(__SSE2__)
        int activeCount = 0;  // box pairs of the score grids to read
        if (lanes && lanesA) {
#if TAVRIN_HAS_WIDE
            if (wide && nearCount > 8)  // eight or fewer take one eight-lane step
                BoxGeometryLanesWide(tables, angleSteps, i, voterPositions, near, nearCount, boxRows);
            else
#endif
                BoxGeometryLanes(tables, angleSteps, i, voterPositions, near, nearCount, boxRows);
            activeCount = QueueBoxPairs(boxRows, vi, voting, near, nearCount, pending, gridAtI, gridAtI2, active,
                                        [&] { scorePending(tables, pending, gridAtI, gridAtI2); });
        } else if (lanes) {
            std::memset(gridAtI, 0, sizeof gridAtI[0] * 16 * static_cast<std::size_t>(nearCount));
            std::memset(gridAtI2, 0, sizeof gridAtI2[0] * 16 * static_cast<std::size_t>(nearCount));
            for (int q = 0; q < nearCount; ++q) active[q] = q;
            activeCount = nearCount;
        }
        if (!(lanes && lanesA))
#endif
        for (int q = 0; q < nearCount; ++q) {
            const int i2 = near[q];
            const MatchMinutia &a2 = tableA[i2];
            VotingCandidates &v2 = voting[i2];
            PolarVector fromI2, fromI;  // i - i2 and i2 - i
            MatchDistanceBothWays(tables, ai.x - a2.x, ai.y - a2.y, fromI2, fromI);
            const int distA = fromI2.distance;
            const int angleAtI = (fromI2.angle - (ai.direction & 127)) & 127;
            const int angleAtI2 = (fromI.angle - (a2.direction & 127)) & 127;
            const int tolD = Min(tables.DistTol(static_cast<std::uint32_t>(distA)), 20);
            const int tolA = tables.AngleTol(static_cast<std::uint32_t>(distA));
            // e = |fold(ddA - fold(dir_j - dir_j2))| is the circular distance of
            // ddA + dir_j2 - dir_j: e <= 8 exactly when (ddA + dir_j2 + 8 - dir_j) mod 128 <= 16,
            // and then e = |that residue - 8|.
            const int baseAtI = Fold(ai.direction - a2.direction) + 8;
            const int baseAtI2 = Fold(a2.direction - ai.direction) + 8;
            const BoxPair box{distA, angleAtI, angleAtI2, tolD, tolA, baseAtI, baseAtI2};
#if defined(__SSE2__)
            if (lanes) {
                alignas(16) const std::int16_t row[8] = {
                    static_cast<std::int16_t>(box.distA), static_cast<std::int16_t>(box.angleAtI),
                    static_cast<std::int16_t>(box.angleAtI2), static_cast<std::int16_t>(box.tolD),
                    static_cast<std::int16_t>(box.tolA), static_cast<std::int16_t>(box.baseAtI),
                    static_cast<std::int16_t>(box.baseAtI2), static_cast<std::int16_t>(16 * q)};
                QueueBoxPair(row, vi, v2, pending);
                if (pending.count >= PendingCombinations::kCapacity) scorePending(tables, pending, gridAtI, gridAtI2);
                continue;
            }
#endif
            // Best score per place of the box pair: unused places gather nothing, their best stays 0.
            int bestAtI[kPlaces] = {}, bestAtI2[kPlaces] = {};
            VoteBoxPairPlain(tables, tableB, box, vi, v2, bestAtI, bestAtI2);
            for (int k = 0; k < kPlaces; ++k) {
                vi.support[k] += bestAtI[k];
                v2.support[k] += bestAtI2[k];
            }
        }
#if defined(__SSE2__)
        if (lanes) {
            scorePending(tables, pending, gridAtI, gridAtI2);
#if TAVRIN_HAS_WIDE
            if (wide)
                AddGridSupportsWide(gridAtI, gridAtI2, near, active, activeCount, voting, vi);
            else
#endif
                AddGridSupports(gridAtI, gridAtI2, near, active, activeCount, voting, vi);
        }
#endif
    }

    // The anchor is the first candidate, in (A position, candidate) order, of largest support.
    AnchorPair anchor;
    int bestSupport = 0;
    for (int i = 0; i < nA; ++i) {
        const VotingCandidates &v = voting[i];
        for (int q = 0; q < v.count; ++q) {
            PairCandidate &cand = pairTable[i].candidates[v.place[q]];
            cand.secondary = v.support[q];
            if (v.support[q] > bestSupport) {
                bestSupport = v.support[q];
                anchor = {true, i, v.place[q], v.bytes.partner[q]};
            }
        }
    }
    return anchor;
}

void SwapCandidateScores(int nA, PairEntry *pairTable) {
    for (int i = 0; i < nA; ++i)
        for (int k = 0; k < pairTable[i].count; ++k)
            std::swap(pairTable[i].candidates[k].primary, pairTable[i].candidates[k].secondary);
}

}  // namespace tavrin
