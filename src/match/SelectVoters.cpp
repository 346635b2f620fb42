#include "match/SelectVoters.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "match/MatchDistance.h"
#include "match/MatchDistanceLanes.h"

namespace tavrin {

namespace {

// Kept voters while selecting: unfilled places hold a distance above every real one (all
// are below 150), so that "append while fewer than four" is the same rule as "replace the
// first of the equal farthest when strictly nearer": the first unfilled place is always the
// first farthest. Written without branches on the distances, which no predictor can know.
constexpr int kUnfilled = 1 << 20;
#if defined(__SSE2__)
constexpr std::int16_t kFarAway = 16000;  // padding of the lanes: outside every box
#endif

struct Selection {
    int index[4] = {0, 0, 0, 0};
    int distance[4] = {kUnfilled, kUnfilled, kUnfilled, kUnfilled};
};

inline void Offer(Selection &v, int i2, int d) {
    // The first of equal farthest, tracked with its distance so that every access below has
    // a fixed place and the selection stays in registers.
    int far = 0, farDistance = v.distance[0];
    for (int q = 1; q < 4; ++q) {
        const bool farther = v.distance[q] > farDistance;
        far = farther ? q : far;
        farDistance = farther ? v.distance[q] : farDistance;
    }
    const bool nearer = d < farDistance;
    for (int q = 0; q < 4; ++q) {
        const bool take = nearer & (q == far);
        v.index[q] = take ? i2 : v.index[q];
        v.distance[q] = take ? d : v.distance[q];
    }
}

// A voter as the selection tracks it: its position with the direction of the A vector
// above, so that the selection moves both at no extra cost.
inline int VoterTag(int i2, int angle) { return i2 | angle << 8; }

#if defined(__SSE2__)
// MatchDistanceLanes of vectors whose sides are both below kLookupSide (every vector inside
// the box), which keep the scale at one: the table cell is the sides themselves. The other
// lanes read a cell clamped into the table and give unspecified values, which the callers
// mask out with their box test.
static_assert(MatcherParams::kConsistencyBox <= kLookupSide);
inline PolarLanes BoxMatchDistanceLanes(const MatcherTables &t, __m128i dx, __m128i dy) {
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(kLookupSide - 1);
    const __m128i a = _mm_min_epi16(_mm_max_epi16(dx, _mm_sub_epi16(zero, dx)), top);
    const __m128i b = _mm_min_epi16(_mm_max_epi16(dy, _mm_sub_epi16(zero, dy)), top);
    const __m128i cell = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(kLookupSide)), b);
    const __m128i g = GeometryCells(t, cell);
    return {_mm_and_si128(g, _mm_set1_epi16(0xFF)),
            DirectionLanes(_mm_srli_epi16(g, 8), _mm_srai_epi16(dx, 15), _mm_srai_epi16(dy, 15))};
}
#endif

// The kept voters, the nearest (the first of equal nearest) swapped to the front.
inline Voters Finish(const Selection &s) {
    Voters v;
    int near = 0;
    for (int q = 0; q < 4; ++q) {
        v.index[q] = s.index[q] & 0xFF;
        v.angle[q] = s.index[q] >> 8;
        v.distance[q] = s.distance[q];
        v.count += s.distance[q] != kUnfilled;  // places fill in order
        near = s.distance[q] < s.distance[near] ? q : near;
    }
    std::swap(v.index[0], v.index[near]);
    std::swap(v.angle[0], v.angle[near]);
    std::swap(v.distance[0], v.distance[near]);
    return v;
}

// Whether i2 is inside the box around a, and the vector a - i2 (distance kUnfilled when
// outside the box or not closer than 150, which Offer then never takes).
inline PolarVector BoxDistance(const MatcherTables &tables, const MatchMinutia &ma, const MatchMinutia &m2) {
    constexpr int kBox = MatcherParams::kConsistencyBox;
    const int dx = ma.x - m2.x, dy = ma.y - m2.y;
    if (AbsInt(dx) >= kBox || AbsInt(dy) >= kBox) return {kUnfilled, 0};
    const PolarVector v = MatchDistance(tables, dx, dy);
    return {v.distance < kBox ? v.distance : kUnfilled, v.angle};
}

}  // namespace

Voters SelectVoters(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const PairEntry *pairTable,
                    int a, int b) {
    Selection v;
    const MatchMinutia &ma = tableA[a];
    for (int i2 = 0; i2 < nA; ++i2) {
        const PairEntry &e = pairTable[i2];
        if (i2 == a || e.count == 0) continue;
        const PairCandidate &c = e.candidates[0];
        if (c.primary < MatcherParams::kLocalScoreFloor || c.partner == b) continue;
        const PolarVector d = BoxDistance(tables, ma, tableA[i2]);
        Offer(v, VoterTag(i2, d.angle), d.distance);
    }
    return Finish(v);
}

void CollectVoterPool(const MatchMinutia *tableA, int nA, const PairEntry *pairTable, VoterPool &pool) {
    pool.count = 0;
    for (int i2 = 0; i2 < nA; ++i2) {
        const PairEntry &e = pairTable[i2];
        if (e.count == 0 || e.candidates[0].primary < MatcherParams::kLocalScoreFloor) continue;
        pool.index[pool.count] = static_cast<std::uint8_t>(i2);
        pool.partner[pool.count] = e.candidates[0].partner;
        pool.x[pool.count] = tableA[i2].x;
        pool.y[pool.count] = tableA[i2].y;
        ++pool.count;
    }
#if defined(__SSE2__)
    pool.lanes = true;
    for (int q = 0; q < pool.count; ++q) {
        pool.lanes = pool.lanes && AbsInt(pool.x[q]) <= kLaneCoordinate && AbsInt(pool.y[q]) <= kLaneCoordinate;
        pool.laneIndex[q] = pool.index[q];
        pool.lanePartner[q] = pool.partner[q];
        pool.laneX[q] = static_cast<std::int16_t>(pool.x[q]);
        pool.laneY[q] = static_cast<std::int16_t>(pool.y[q]);
    }
    for (int q = pool.count; q < VoterPool::kLanes; ++q) {
        pool.laneIndex[q] = pool.lanePartner[q] = -1;
        pool.laneX[q] = pool.laneY[q] = kFarAway;
    }
#endif
}

Voters SelectVoters(const MatcherTables &tables, const MatchMinutia *tableA, const VoterPool &pool, int a, int b) {
    constexpr int kBox = MatcherParams::kConsistencyBox;
    const int xa = tableA[a].x, ya = tableA[a].y;
#if defined(__SSE2__)
    if (pool.lanes) {
        // Eight pool members at a time: the tests and the distance in lanes, then the members
        // that pass offered in order.
        const __m128i xa8 = _mm_set1_epi16(static_cast<short>(xa)), ya8 = _mm_set1_epi16(static_cast<short>(ya));
        const __m128i a8 = _mm_set1_epi16(static_cast<short>(a)), b8 = _mm_set1_epi16(static_cast<short>(b));
        const __m128i box = _mm_set1_epi16(kBox), zero = _mm_setzero_si128();
        Selection v;
        for (int q0 = 0; q0 < pool.count; q0 += 8) {
            auto load = [q0](const std::int16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p + q0)); };
            const __m128i dx = _mm_sub_epi16(xa8, load(pool.laneX)), dy = _mm_sub_epi16(ya8, load(pool.laneY));
            const __m128i inBox = _mm_and_si128(_mm_cmplt_epi16(_mm_max_epi16(dx, _mm_sub_epi16(zero, dx)), box),
                                                _mm_cmplt_epi16(_mm_max_epi16(dy, _mm_sub_epi16(zero, dy)), box));
            const __m128i other = _mm_or_si128(_mm_cmpeq_epi16(load(pool.laneIndex), a8), _mm_cmpeq_epi16(load(pool.lanePartner), b8));
            const PolarLanes polar = BoxMatchDistanceLanes(tables, dx, dy);
            // A member not nearer than the farthest kept voter at the start of the block is
            // never taken (the farthest distance only falls): such lanes are left out. With
            // fewer than four kept the farthest is unfilled and the limit stays at the box.
            const int far = std::max(std::max(v.distance[0], v.distance[1]), std::max(v.distance[2], v.distance[3]));
            const __m128i limit = _mm_set1_epi16(static_cast<short>(std::min(far, kBox)));
            const __m128i ok = _mm_andnot_si128(other, _mm_and_si128(inBox, _mm_cmplt_epi16(polar.distance, limit)));
            alignas(16) std::int16_t distance[8], tag[8];
            _mm_store_si128(reinterpret_cast<__m128i *>(distance), polar.distance);
            _mm_store_si128(reinterpret_cast<__m128i *>(tag),
                            _mm_or_si128(load(pool.laneIndex), _mm_slli_epi16(polar.angle, 8)));
            for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0x5555u; bits != 0; bits &= bits - 1) {
                const int l = std::countr_zero(bits) >> 1;
                Offer(v, static_cast<std::uint16_t>(tag[l]), distance[l]);
            }
        }
        return Finish(v);
    }
#endif
    // The box test first, over the whole pool without a branch on its outcome (which no
    // predictor can know); only those inside are measured and offered, in the same order.
    std::uint8_t inside[MatcherParams::kMaxMinutiae];
    int insideCount = 0;
    for (int q = 0; q < pool.count; ++q) {
        inside[insideCount] = static_cast<std::uint8_t>(q);
        insideCount += static_cast<int>(pool.index[q] != a) & static_cast<int>(pool.partner[q] != b) &
                       static_cast<int>(AbsInt(xa - pool.x[q]) < kBox) & static_cast<int>(AbsInt(ya - pool.y[q]) < kBox);
    }
    Selection v;
    for (int k = 0; k < insideCount; ++k) {
        const int q = inside[k];
        const PolarVector d = MatchDistance(tables, xa - pool.x[q], ya - pool.y[q]);
        Offer(v, VoterTag(pool.index[q], d.angle), d.distance < kBox ? d.distance : kUnfilled);
    }
    return Finish(v);
}

Voters SelectVoterSet(const MatcherTables &tables, const MatchMinutia *tableA, const VoterPool &pool, int a, int b) {
#if defined(__SSE2__)
    if (pool.lanes) {
        // The kept distances are always the four smallest offered so far, and a voter nearer
        // than the fourth smallest distance T is never given up again: when at most four lie
        // within T, exactly those are kept. The distance of every eligible member in lanes
        // (kFarAway for the others), each lane keeping its four smallest in order; T is the
        // fourth of the four smallest of all lanes, found by merging the lanes pairwise
        // without a branch on the distances.
        constexpr int kBox = MatcherParams::kConsistencyBox;
        const __m128i xa8 = _mm_set1_epi16(static_cast<short>(tableA[a].x));
        const __m128i ya8 = _mm_set1_epi16(static_cast<short>(tableA[a].y));
        const __m128i a8 = _mm_set1_epi16(static_cast<short>(a)), b8 = _mm_set1_epi16(static_cast<short>(b));
        const __m128i box = _mm_set1_epi16(kBox), zero = _mm_setzero_si128(), far = _mm_set1_epi16(kFarAway);
        alignas(16) std::int16_t distance[VoterPool::kLanes];
        alignas(16) std::uint16_t tag[VoterPool::kLanes];
        const int blocks = (pool.count + 7) >> 3;
        __m128i m1 = far, m2 = far, m3 = far, m4 = far;
        for (int k = 0; k < blocks; ++k) {
            const int q0 = 8 * k;
            auto load = [q0](const std::int16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p + q0)); };
            const __m128i dx = _mm_sub_epi16(xa8, load(pool.laneX)), dy = _mm_sub_epi16(ya8, load(pool.laneY));
            const __m128i inBox = _mm_and_si128(_mm_cmplt_epi16(_mm_max_epi16(dx, _mm_sub_epi16(zero, dx)), box),
                                                _mm_cmplt_epi16(_mm_max_epi16(dy, _mm_sub_epi16(zero, dy)), box));
            const __m128i other =
                _mm_or_si128(_mm_cmpeq_epi16(load(pool.laneIndex), a8), _mm_cmpeq_epi16(load(pool.lanePartner), b8));
            const PolarLanes polar = BoxMatchDistanceLanes(tables, dx, dy);
            const __m128i ok = _mm_andnot_si128(other, _mm_and_si128(inBox, _mm_cmplt_epi16(polar.distance, box)));
            const __m128i d = _mm_or_si128(_mm_and_si128(ok, polar.distance), _mm_andnot_si128(ok, far));
            _mm_store_si128(reinterpret_cast<__m128i *>(distance + q0), d);
            _mm_store_si128(reinterpret_cast<__m128i *>(tag + q0),
                            _mm_or_si128(load(pool.laneIndex), _mm_slli_epi16(polar.angle, 8)));
            const __m128i t1 = _mm_max_epi16(m1, d), t2 = _mm_max_epi16(m2, t1), t3 = _mm_max_epi16(m3, t2);
            m1 = _mm_min_epi16(m1, d);
            m2 = _mm_min_epi16(m2, t1);
            m3 = _mm_min_epi16(m3, t2);
            m4 = _mm_min_epi16(m4, t3);
        }
        // Two ordered fours merged into the four smallest of both, in order: the smaller of
        // each place and the opposite place of the other (a rise then a fall), then sorted.
        auto merge = [&m1, &m2, &m3, &m4](auto partner) {
            const __m128i c1 = _mm_min_epi16(m1, partner(m4)), c2 = _mm_min_epi16(m2, partner(m3));
            const __m128i c3 = _mm_min_epi16(m3, partner(m2)), c4 = _mm_min_epi16(m4, partner(m1));
            const __m128i s1 = _mm_min_epi16(c1, c3), s3 = _mm_max_epi16(c1, c3);
            const __m128i s2 = _mm_min_epi16(c2, c4), s4 = _mm_max_epi16(c2, c4);
            m1 = _mm_min_epi16(s1, s2);
            m2 = _mm_max_epi16(s1, s2);
            m3 = _mm_min_epi16(s3, s4);
            m4 = _mm_max_epi16(s3, s4);
        };
        merge([](__m128i v) { return _mm_shuffle_epi32(v, 0x4E); });
        merge([](__m128i v) { return _mm_shuffle_epi32(v, 0xB1); });
        merge([](__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1); });
        const int fourth = static_cast<std::int16_t>(_mm_cvtsi128_si32(m4));
        // Every member up to T (all eligible ones when fewer than four), one bit per member
        // for 64 members at a time, and how many they are.
        const __m128i limit = _mm_set1_epi16(static_cast<short>(fourth < kFarAway ? fourth : kFarAway - 1));
        const __m128i ones = _mm_set1_epi8(-1);
        constexpr int kGroups = (VoterPool::kLanes + 63) / 64;
        std::uint64_t groupBits[kGroups];
        __m128i counts = zero;
        for (int g = 0; 8 * g < blocks; ++g) {
            std::uint64_t bits = 0;
            for (int k = 8 * g; k < 8 * g + 8 && k < blocks; k += 2) {
                const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i *>(distance + 8 * k));
                const __m128i hi = k + 1 < blocks ? _mm_load_si128(reinterpret_cast<const __m128i *>(distance + 8 * k + 8))
                                                  : far;
                const __m128i above = _mm_packs_epi16(_mm_cmpgt_epi16(lo, limit), _mm_cmpgt_epi16(hi, limit));
                const __m128i upTo = _mm_andnot_si128(above, ones);
                counts = _mm_sub_epi8(counts, upTo);
                const unsigned sixteen = static_cast<unsigned>(_mm_movemask_epi8(upTo));
                bits |= static_cast<std::uint64_t>(sixteen) << (8 * (k - 8 * g));
            }
            groupBits[g] = bits;
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        if (_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4) > 4)
            return SelectVoters(tables, tableA, pool, a, b);  // the order decides
        // The loop over the taken ones runs as often as there are voters (mostly four).
        Voters v;
        for (int g = 0; 8 * g < blocks; ++g) {
            for (std::uint64_t bits = groupBits[g]; bits != 0; bits &= bits - 1) {
                const int q = 64 * g + std::countr_zero(bits);
                v.index[v.count] = tag[q] & 0xFF;
                v.angle[v.count] = tag[q] >> 8;
                v.distance[v.count] = distance[q];
                ++v.count;
            }
        }
        return v;
    }
#endif
    return SelectVoters(tables, tableA, pool, a, b);
}

Vote JudgeVoter(const MatcherTables &tables, const MatchMinutia &ai, const MatchMinutia &bj, const MatchMinutia &ai2,
                const MatchMinutia &bj2) {
    return JudgeVoter(tables, MatchDistance(tables, ai.x - ai2.x, ai.y - ai2.y), ai, bj, ai2, bj2);
}

Vote JudgeVoter(const MatcherTables &tables, PolarVector fromI2, const MatchMinutia &ai, const MatchMinutia &bj,
                const MatchMinutia &ai2, const MatchMinutia &bj2) {
    const int e = AbsInt(Fold(Fold(ai.direction - ai2.direction) - Fold(bj.direction - bj2.direction)));
    if (e >= 9) return {VoteOutcome::kFailsTolerance, 0};
    const PolarVector pa{fromI2.distance, (fromI2.angle - (ai.direction & 127)) & 127};  // as RelativePolar
    const PolarVector pb = RelativePolar(tables, bj.x - bj2.x, bj.y - bj2.y, bj.direction);
    const int dd = AbsInt(pa.distance - pb.distance);
    const int dt = tables.DistTol(static_cast<std::uint32_t>(pa.distance));
    if (dd > (dt < 20 ? dt : 20)) return {VoteOutcome::kFailsTolerance, 0};
    const int da = AbsInt(Fold(pa.angle - pb.angle));
    if (da > tables.AngleTol(static_cast<std::uint32_t>(pa.distance))) return {VoteOutcome::kFailsTolerance, 0};
    if (da >= MatcherParams::kAngleDiffCap || dd >= MatcherParams::kDistDiffCap || e >= MatcherParams::kAngleDiffCap)
        return {VoteOutcome::kFailsCap, 0};
    return {VoteOutcome::kAgrees, tables.angleDiffScore[da] + tables.distDiffScore[dd] + tables.angleDiffScore[e]};
}

}  // namespace tavrin
