#include "match/SlotTops.h"

#include <type_traits>

namespace tavrin {

namespace {

// Pair and half of kRotationPairs that hold rotation o.
struct RotationPlace {
    int pair;
    int half;
};
RotationPlace PlaceOf(int o) {
    for (int p = 0; p < 4; ++p)
        for (int h = 0; h < 2; ++h)
            if (kRotationPairs[p][h] == o) return {p, h};
    return {0, 0};
}

// |(high - value) mod m - tol|, or -1 when the residue exceeds 2 tol (no agreement).
int Difference(int high, int value, int m, int tol) {
    const int r = ((high - value) % m + m) % m;
    return r <= 2 * tol ? AbsInt(r - tol) : -1;
}
// The same for the doubled angle lanes: high, value and tol twice the values modulo 128
// (taken modulo 256), the difference returned undoubled.
int DoubledDifference(int high, int value, int tol) {
    const int d = Difference(high, value, 256, tol);
    return d < 0 ? -1 : d / 2;
}

}  // namespace

SlotTops SlotTopsScalar(const MatcherTables &tables, const ASlotLanes &a, const BSlotLanes &b, bool sector) {
    SlotTops tops;
    for (int s = 0; s < 8; ++s) {
        int best = 0, bestSlot = 0;
        const int visits = sector ? 3 : 8;
        for (int v = 0; v < visits; ++v) {
            const int t = sector ? (s + 7 + v) & 7 : v;
            const RotationPlace at = PlaceOf((t - s) & 7);
            const int lane = 8 * at.half + s;
            // Empty slots never agree: B distance 244 against an A span of 0 around 245.
            const int dd =
                Difference(a.distHighByte[lane], b.distanceByte[at.pair][lane], 256, a.distSpanByte[lane] / 2);
            const int da = DoubledDifference(a.angleHigh[lane], b.angle[at.pair][lane], a.angleTol[lane]);
            const int de =
                DoubledDifference(a.ddHigh[lane], b.dd[at.pair][lane], 2 * MatcherParams::kDirectionDiffLimit);
            if (dd < 0 || da < 0 || de < 0) continue;
            const int score = tables.angleDiffScore[de] + tables.angleDiffScore[da] + tables.distDiffScore[dd];
            if (score > best) {  // the first visited keeps its place among equal scores
                best = score;
                bestSlot = t;
            }
        }
        tops.slotB[s] = static_cast<std::uint8_t>(bestSlot);
        tops.key[s] = 0;
        if (best > 0) {
            const int position = sector ? (bestSlot - s + 1) & 7 : bestSlot;
            tops.key[s] = static_cast<std::uint8_t>(best << 3 | (7 - position));
            tops.total += best;
        }
    }
    for (int s = 0; s < 8; ++s)
        for (int u = s + 1; u < 8; ++u)
            if (tops.key[s] && tops.key[u] && tops.slotB[s] == tops.slotB[u]) tops.sharedSlot = true;
    return tops;
}

namespace {

// The settled tops from the slots whose tops are removed (bits), or false as below.
bool ApplyRemoved(SlotTops &tops, unsigned removed, unsigned multi, int &matched) {
    if (removed & multi) return false;
    matched = 0;
    for (int s = 0; s < 8; ++s) {
        if (removed >> s & 1u) {
            tops.total -= TopScore(tops.key[s]);
            tops.key[s] = 0;
        }
        matched += tops.key[s] != 0;
    }
    tops.sharedSlot = false;
    return true;
}

}  // namespace

bool SettleTopsScalar(SlotTops &tops, unsigned multi, int &matched) {
    unsigned removed = 0;
    for (int s = 0; s < 8; ++s) {
        if (tops.key[s] == 0) continue;
        for (int u = s + 1; u < 8; ++u) {
            if (tops.key[u] == 0 || tops.slotB[u] != tops.slotB[s]) continue;
            // u comes later: it stays only with a strictly higher score.
            removed |= TopScore(tops.key[u]) > TopScore(tops.key[s]) ? 1u << s : 1u << u;
        }
    }
    return ApplyRemoved(tops, removed, multi, matched);
}

bool SettleTops(SlotTops &tops, unsigned multi, bool sector, int &matched) {
#if defined(__SSE2__)
    // Lane s beats lane u when it names the same B slot with a higher rank: the score, then
    // the lower slot (rank = score << 3 | 7 - s, at most 247). Empty lanes get slots unlike
    // all others (16 + 8 s) and rank 0. Lanes are compared with those k = 1..7 further on,
    // cyclically; the sector variant's tops lie within one slot of their own, so only lanes
    // one or two apart can meet there.
    const __m128i zero = _mm_setzero_si128();
    const __m128i key = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(tops.key));
    const __m128i empty = _mm_cmpeq_epi8(key, zero);
    const __m128i slot = _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(tops.slotB)),
                                      _mm_and_si128(empty, _mm_cvtsi64_si128(0x4840383028201810ll)));
    const __m128i score8 = _mm_and_si128(key, _mm_set1_epi8(static_cast<char>(0xF8)));  // score << 3
    const __m128i rank = _mm_andnot_si128(empty, _mm_or_si128(score8, _mm_cvtsi64_si128(0x0001020304050607ll)));
    const __m128i slot2 = _mm_unpacklo_epi64(slot, slot), rank2 = _mm_unpacklo_epi64(rank, rank);
    __m128i beaten = zero;
    auto against = [&](auto shift) {  // shift: the k lanes further on, as a compile-time constant
        constexpr int k = decltype(shift)::value;
        const __m128i otherSlot = _mm_srli_si128(slot2, k), otherRank = _mm_srli_si128(rank2, k);
        beaten = _mm_or_si128(beaten, _mm_and_si128(_mm_cmpeq_epi8(slot, otherSlot), _mm_subs_epu8(otherRank, rank)));
    };
    against(std::integral_constant<int, 1>{});
    against(std::integral_constant<int, 2>{});
    against(std::integral_constant<int, 7>{});
    against(std::integral_constant<int, 6>{});
    if (!sector) {
        against(std::integral_constant<int, 3>{});
        against(std::integral_constant<int, 4>{});
        against(std::integral_constant<int, 5>{});
    }
    const unsigned removed = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(beaten, zero))) & 0xFFu;
    return ApplyRemoved(tops, removed, multi, matched);
#else
    (void)sector;
    return SettleTopsScalar(tops, multi, matched);
#endif
}

#if defined(__SSE2__)
namespace {

// |x - y| of unsigned bytes.
inline __m128i AbsDiff(__m128i x, __m128i y) { return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)); }

// AngleDiffScore of d = 0..63 from d2 = 2 d (the doubled lanes): max(11 - d2 - (d2 == 0),
// d2 > 12 ? 1 : 2). Lanes with d2 >= 128 (never an agreeing one) give some score of at most 11.
inline __m128i AngleScore(__m128i d2) {
    const __m128i steep =
        _mm_add_epi8(_mm_subs_epu8(_mm_set1_epi8(11), d2), _mm_cmpeq_epi8(d2, _mm_setzero_si128()));
    const __m128i flat = _mm_add_epi8(_mm_set1_epi8(2), _mm_cmpgt_epi8(d2, _mm_set1_epi8(12)));
    return _mm_max_epu8(steep, flat);
}

// Keys of one rotation pair (bytes 0..7 the first rotation, 8..15 the second); `low` holds
// the 7 - visit position of each lane's B slot, `use` 0xFF for the lanes that take part.
inline __m128i PairKeys(const ASlotLanes &a, const BSlotLanes &b, int p, __m128i low, __m128i use) {
    auto load = [](const std::uint8_t *v) { return _mm_load_si128(reinterpret_cast<const __m128i *>(v)); };
    const __m128i rD = _mm_sub_epi8(load(a.distHighByte), load(b.distanceByte[p]));
    // Doubled residues of the angles and direction differences.
    const __m128i rA = _mm_sub_epi8(load(a.angleHigh), load(b.angle[p]));
    const __m128i rE = _mm_sub_epi8(load(a.ddHigh), load(b.dd[p]));
    const __m128i limitE = _mm_set1_epi8(2 * MatcherParams::kDirectionDiffLimit);
    const __m128i fail = _mm_or_si128(_mm_subs_epu8(rD, load(a.distSpanByte)),
                                      _mm_or_si128(_mm_subs_epu8(rA, load(a.angleSpan)),
                                                   _mm_subs_epu8(rE, _mm_add_epi8(limitE, limitE))));
    const __m128i ok = _mm_and_si128(_mm_cmpeq_epi8(fail, _mm_setzero_si128()), use);
    // Differences recovered from the residues: |r - tolerance| (twice the difference for da
    // and de); dd is cleared outside the agreeing lanes (at most 20 inside) so that the 16-bit
    // shifts below stay within bytes.
    const __m128i dd = _mm_and_si128(AbsDiff(rD, load(a.distTolByte)), ok);
    const __m128i da = AbsDiff(rA, load(a.angleTol));
    const __m128i de = AbsDiff(rE, limitE);
    // DistDiffScore: 10 - dd / 3, with dd / 3 = (11 dd) >> 5 for dd <= 20 (11 dd <= 220).
    const __m128i dd11 = _mm_add_epi8(_mm_slli_epi16(dd, 3), _mm_add_epi8(_mm_add_epi8(dd, dd), dd));
    const __m128i third = _mm_and_si128(_mm_srli_epi16(dd11, 5), _mm_set1_epi8(7));
    const __m128i score =
        _mm_add_epi8(_mm_sub_epi8(_mm_set1_epi8(10), third), _mm_add_epi8(AngleScore(da), AngleScore(de)));
    // score <= 30 in every lane: the shift by 3 stays within bytes.
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(score, 3), low), ok);
}

inline __m128i Bytes(std::uint64_t lo, std::uint64_t hi) {
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// Rotation o puts B slot (s + o) & 7 in lane s: low = 7 - ((s + o) & 7) (nearest variant).
constexpr std::uint64_t kLow[8] = {0x0001020304050607ull, 0x0700010203040506ull, 0x0607000102030405ull,
                                   0x0506070001020304ull, 0x0405060700010203ull, 0x0304050607000102ull,
                                   0x0203040506070001ull, 0x0102030405060700ull};
// Sector variant: rotation 0 (B slot s, visited second), rotation 1 (s + 1, third),
// rotation 7 (s - 1, first); rotation 2 is not visited.
constexpr std::uint64_t kSectorLow0 = 0x0606060606060606ull, kSectorLow1 = 0x0505050505050505ull,
                        kSectorLow7 = 0x0707070707070707ull;

// The tops from the lane-wise maximum of the keys over all rotations (bytes 0..7).
inline SlotTops TopsOfBest(__m128i best, bool sector) {
    // B slot of each lane's top, from its low bits: in the sector variant
    // s - 1 + (7 - low) = s + 6 - low, modulo 8; in the nearest variant 7 - low.
    const __m128i slot =
        sector ? _mm_and_si128(_mm_sub_epi8(Bytes(0x0D0C0B0A09080706ull, 0), _mm_and_si128(best, _mm_set1_epi8(7))),
                               _mm_set1_epi8(7))
               : _mm_andnot_si128(best, _mm_set1_epi8(7));
    SlotTops tops;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(tops.key), best);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(tops.slotB), slot);
    const __m128i scores = _mm_and_si128(_mm_srli_epi16(best, 3), _mm_set1_epi8(31));
    tops.total = _mm_cvtsi128_si32(_mm_sad_epu8(scores, _mm_setzero_si128()));  // bytes 0..7
    // Slots without a top get 16 + 8 s added (unlike every B slot and each other); then any two
    // equal lanes among the first eight share a B slot. The sector variant's tops lie within
    // one slot of their own, so only lanes one or two apart can meet.
    const __m128i empty = _mm_cmpeq_epi8(best, _mm_setzero_si128());
    const __m128i unique = _mm_add_epi8(slot, _mm_and_si128(empty, Bytes(0x4840383028201810ull, 0)));
    const __m128i twice = _mm_unpacklo_epi64(unique, unique);
    __m128i same = _mm_or_si128(_mm_cmpeq_epi8(unique, _mm_srli_si128(twice, 1)),
                                _mm_cmpeq_epi8(unique, _mm_srli_si128(twice, 2)));
    if (!sector)
        same = _mm_or_si128(same, _mm_or_si128(_mm_cmpeq_epi8(unique, _mm_srli_si128(twice, 3)),
                                               _mm_cmpeq_epi8(unique, _mm_srli_si128(twice, 4))));
    tops.sharedSlot = (_mm_movemask_epi8(same) & 0xFF) != 0;
    return tops;
}

}  // namespace
#endif

SlotTops SlotTopsFromLanes(const MatcherTables &tables, const ASlotLanes &a, const BSlotLanes &b, bool sector,
                           unsigned pairsWithAgreement) {
#if defined(__SSE2__)
    (void)tables;
    const __m128i all = _mm_set1_epi8(-1);
    __m128i best = _mm_setzero_si128();
    if (sector) {
        if (pairsWithAgreement & 1u) best = PairKeys(a, b, 0, Bytes(kSectorLow0, kSectorLow1), all);
        if (pairsWithAgreement & 2u)
            best = _mm_max_epu8(best, PairKeys(a, b, 1, Bytes(kSectorLow7, 0), Bytes(~0ull, 0)));
    } else {
        if (pairsWithAgreement & 1u) best = PairKeys(a, b, 0, Bytes(kLow[0], kLow[1]), all);
        if (pairsWithAgreement & 2u) best = _mm_max_epu8(best, PairKeys(a, b, 1, Bytes(kLow[7], kLow[2]), all));
        if (pairsWithAgreement & 4u) best = _mm_max_epu8(best, PairKeys(a, b, 2, Bytes(kLow[3], kLow[4]), all));
        if (pairsWithAgreement & 8u) best = _mm_max_epu8(best, PairKeys(a, b, 3, Bytes(kLow[5], kLow[6]), all));
    }
    return TopsOfBest(_mm_max_epu8(best, _mm_srli_si128(best, 8)), sector);
#else
    (void)pairsWithAgreement;
    return SlotTopsScalar(tables, a, b, sector);
#endif
}

#if TAVRIN_HAS_WIDE
namespace {

TAVRIN_WIDE inline __m256i AbsDiffWide(__m256i x, __m256i y) {
    return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}

TAVRIN_WIDE inline __m256i AngleScoreWide(__m256i d2) {
    const __m256i steep = _mm256_add_epi8(_mm256_subs_epu8(_mm256_set1_epi8(11), d2),
                                          _mm256_cmpeq_epi8(d2, _mm256_setzero_si256()));
    const __m256i flat = _mm256_add_epi8(_mm256_set1_epi8(2), _mm256_cmpgt_epi8(d2, _mm256_set1_epi8(12)));
    return _mm256_max_epu8(steep, flat);
}

TAVRIN_WIDE inline __m256i LoadBoth(const std::uint8_t *v) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(v)));
}

// PairKeys of the rotation pairs p and p + 1 (p even) in the two 128-bit halves.
TAVRIN_WIDE inline __m256i PairKeysWide(const ASlotLanes &a, const BSlotLanes &b, int p, __m256i low, __m256i use) {
    const __m256i rD = _mm256_sub_epi8(LoadBoth(a.distHighByte),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.distanceByte[p])));
    const __m256i rA =
        _mm256_sub_epi8(LoadBoth(a.angleHigh), _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.angle[p])));
    const __m256i rE =
        _mm256_sub_epi8(LoadBoth(a.ddHigh), _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.dd[p])));
    const __m256i limitE = _mm256_set1_epi8(2 * MatcherParams::kDirectionDiffLimit);
    const __m256i fail = _mm256_or_si256(_mm256_subs_epu8(rD, LoadBoth(a.distSpanByte)),
                                         _mm256_or_si256(_mm256_subs_epu8(rA, LoadBoth(a.angleSpan)),
                                                         _mm256_subs_epu8(rE, _mm256_add_epi8(limitE, limitE))));
    const __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi8(fail, _mm256_setzero_si256()), use);
    const __m256i dd = _mm256_and_si256(AbsDiffWide(rD, LoadBoth(a.distTolByte)), ok);
    const __m256i da = AbsDiffWide(rA, LoadBoth(a.angleTol));
    const __m256i de = AbsDiffWide(rE, limitE);
    const __m256i dd11 =
        _mm256_add_epi8(_mm256_slli_epi16(dd, 3), _mm256_add_epi8(_mm256_add_epi8(dd, dd), dd));
    const __m256i third = _mm256_and_si256(_mm256_srli_epi16(dd11, 5), _mm256_set1_epi8(7));
    const __m256i score = _mm256_add_epi8(_mm256_sub_epi8(_mm256_set1_epi8(10), third),
                                          _mm256_add_epi8(AngleScoreWide(da), AngleScoreWide(de)));
    return _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi16(score, 3), low), ok);
}

TAVRIN_WIDE inline __m256i Bytes4(std::uint64_t b0, std::uint64_t b1, std::uint64_t b2, std::uint64_t b3) {
    return _mm256_set_epi64x(static_cast<long long>(b3), static_cast<long long>(b2), static_cast<long long>(b1),
                             static_cast<long long>(b0));
}

TAVRIN_WIDE SlotTops WideTops(const ASlotLanes &a, const BSlotLanes &b, bool sector, unsigned pairsWithAgreement) {
    __m256i best;
    if (sector) {
        best = PairKeysWide(a, b, 0, Bytes4(kSectorLow0, kSectorLow1, kSectorLow7, 0), Bytes4(~0ull, ~0ull, ~0ull, 0));
    } else {
        const __m256i all = _mm256_set1_epi8(-1);
        best = _mm256_setzero_si256();
        if (pairsWithAgreement & 3u) best = PairKeysWide(a, b, 0, Bytes4(kLow[0], kLow[1], kLow[7], kLow[2]), all);
        if (pairsWithAgreement & 12u)
            best = _mm256_max_epu8(best, PairKeysWide(a, b, 2, Bytes4(kLow[3], kLow[4], kLow[5], kLow[6]), all));
    }
    const __m128i half = _mm_max_epu8(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    return TopsOfBest(_mm_max_epu8(half, _mm_srli_si128(half, 8)), sector);
}

}  // namespace
#endif

SlotTops SlotTopsFromLanesWide(const MatcherTables &tables, const ASlotLanes &a, const BSlotLanes &b, bool sector,
                               unsigned pairsWithAgreement) {
#if TAVRIN_HAS_WIDE
    (void)tables;
    return WideTops(a, b, sector, pairsWithAgreement);
#else
    return SlotTopsFromLanes(tables, a, b, sector, pairsWithAgreement);
#endif
}

}  // namespace tavrin
