#include "match/FindCandidates.h"

#include <algorithm>

#include "match/CompareNeighbourhoods.h"

namespace tavrin {

void BuildNextDifferent(const ColumnIndex &index, ColumnIndex &next) {
    const int size = static_cast<int>(index.size());
    next.resize(index.size());
    // Walk from the right: the first differing value after c is index[c + 1] when that
    // differs from index[c], else whatever column c + 1 found (its own value when nothing
    // after it differs, which then equals index[c]).
    next[static_cast<std::size_t>(size - 1)] = index[static_cast<std::size_t>(size - 1)];
    for (int c = size - 2; c >= 0; --c) {
        const auto uc = static_cast<std::size_t>(c);
        next[uc] = index[uc + 1] != index[uc] ? index[uc + 1] : next[uc + 1];
    }
}

SearchWindow CandidateWindow(const MatchHeader &headerB, const ColumnIndex &indexB, const ColumnIndex &nextDifferent,
                             int x, int tolX) {
    const int size = static_cast<int>(indexB.size());
    SearchWindow w{};
    const int cHi = headerB.halfWidth + x - tolX;
    w.hi = cHi < 0 ? headerB.count - 1 : indexB[static_cast<std::size_t>(std::min(cHi, size - 1))];
    const int cLo = headerB.halfWidth + x + tolX;
    if (cLo > size - 1) w.lo = 0;
    else if (cLo < 0) w.lo = indexB[0];
    else w.lo = nextDifferent[static_cast<std::size_t>(cLo)];
    return w;
}

namespace {

// Where a candidate of local score total enters the entry, or nullptr when it does not.
PairCandidate *CandidatePlace(PairEntry &entry, int total) {
    int slot;
    if (entry.count < MatcherParams::kMaxCandidates) {
        slot = entry.count++;
    } else {
        slot = 0;
        for (int k = 1; k < MatcherParams::kMaxCandidates; ++k)
            if (entry.candidates[k].primary < entry.candidates[slot].primary) slot = k;
        if (total <= entry.candidates[slot].primary) return nullptr;
    }
    PairCandidate &c = entry.candidates[slot];
    c = PairCandidate{};
    c.primary = total;
    return &c;
}

}  // namespace

void AddCandidate(PairEntry &entry, int partner, const SectorMatches &matches, int total) {
    PairCandidate *c = CandidatePlace(entry, total);
    if (c == nullptr) return;
    c->partner = static_cast<std::uint8_t>(partner);
    for (int s = 0; s < MatcherParams::kSectors; ++s) {
        c->sectorScores[s] = matches.entries[s][0].score;
        c->sectorPartners[s] = matches.entries[s][0].score > 0 ? matches.entries[s][0].neighbour : kEmptyIndex;
    }
}

void AddCandidate(PairEntry &entry, int partner, const SlotTops &tops, const BSlotLanes &b) {
    PairCandidate *c = CandidatePlace(entry, tops.total);
    if (c == nullptr) return;
    c->partner = static_cast<std::uint8_t>(partner);
#if defined(__SSE2__)
    // The eight scores widened to 32-bit lanes at once; the empty slots' mask as bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i keys = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(tops.key));
    const __m128i keys16 = _mm_unpacklo_epi8(keys, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c->sectorScores),
                     _mm_srli_epi32(_mm_unpacklo_epi16(keys16, zero), 3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(c->sectorScores + 4),
                     _mm_srli_epi32(_mm_unpackhi_epi16(keys16, zero), 3));
    std::uint64_t partners = 0;
    for (int s = 0; s < MatcherParams::kSectors; ++s)
        partners |= static_cast<std::uint64_t>(b.neighbour[tops.slotB[s] & 7]) << (8 * s);
    // kEmptyIndex (all ones) where nothing agrees.
    const __m128i empty = _mm_or_si128(_mm_cmpeq_epi8(keys, zero),
                                       _mm_cvtsi64_si128(static_cast<long long>(partners)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(c->sectorPartners), empty);
#else
    for (int s = 0; s < MatcherParams::kSectors; ++s) {
        // kEmptyIndex (all ones) where nothing agrees, without a branch.
        c->sectorScores[s] = TopScore(tops.key[s]);
        c->sectorPartners[s] = static_cast<std::uint8_t>(b.neighbour[tops.slotB[s] & 7] | -(tops.key[s] == 0));
    }
#endif
}

void FindCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                    const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                    const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                    const BSlotLanes *lanesB) {
    ColumnIndex nextDifferent;
    FindCandidates(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB, variant, lanesA, lanesB,
                   nextDifferent, false, false);
}

namespace {

// Bits of rotation pair bits r (first rotation in bits 0..7, second in 8..15) moved to the
// B slots they stand for: bit s of rotation o is B slot (s + o) mod 8, before the fold.
constexpr unsigned BSlotBits(unsigned r, int first, int second) { return (r & 0xFFu) << first | (r >> 8) << second; }

// A B minutia of the window whose slot tests let a candidate result, with its rotation pair
// bits: pairs 0 and 1 in r0172 (bits 0..15 and 16..31), pairs 2 and 3 in r3456.
struct SlotAgreement {
    int j;
    unsigned r0172;
    unsigned r3456;
};

// Whether a candidate can result from the rotation pair bits (the sector variant does not
// visit rotation 2, the second half of pair 1): two or more A slots must agree with
// something, and with two or more B slots, since every agreement on one B slot (one
// neighbour) is left to one A slot by settling, so that matched is 1. The B side here:
template <bool kSector>
inline bool TwoOrMoreBSlots(unsigned r01, unsigned r72, unsigned r34, unsigned r56) {
    if (kSector) r72 &= 0xFFu;
    const unsigned slotsB = BSlotBits(r01, 0, 1) | BSlotBits(r72, 7, 2) | BSlotBits(r34, 3, 4) | BSlotBits(r56, 5, 6);
    return TwoOrMoreSlots((slotsB | slotsB >> 8) & 0xFFu);
}
// And both sides.
template <bool kSector>
inline bool TwoSlotsEachSide(unsigned r01, unsigned r72, unsigned r34, unsigned r56) {
    const unsigned all = r01 | (kSector ? r72 & 0xFFu : r72) | r34 | r56;
    return TwoOrMoreSlots((all | all >> 8) & 0xFFu) && TwoOrMoreBSlots<kSector>(r01, r72, r34, r56);
}

#if TAVRIN_HAS_WIDE
// The slot tests of A minutia a against B minutiae lo..hi with y in yLo..yHi (the window) in
// 256-bit operations, two rotation pairs per test; the pairs that pass TwoSlotsEachSide go
// to out in order. Returns their number. Few pairs pass the A side (about one in ten), at
// random: in the nearest variant every pair is written to out and kept by advancing n only,
// without a branch, and the B side (which most of those few pass) is tested after the loop
// on the kept ones. out holds hi - lo + 1.
template <bool kSector, bool kBytes>
TAVRIN_WIDE int TestWindowWide(const ASlotLanes &a, const MatchMinutia *tableB, const BSlotLanes *lanesB, int lo,
                               int hi, int yLo, int yHi, SlotAgreement *out) {
    const ASlotRegistersWide la(a);
    const unsigned ySpan = static_cast<unsigned>(yHi - yLo);
    int n = 0;
    for (int j = lo; j <= hi; ++j) {
        const bool inY = static_cast<unsigned>(tableB[j].y - yLo) <= ySpan;
        const BSlotLanes &lb = lanesB[j];
        const unsigned r0172 =
            AgreementBitsWide(kBytes ? RotationPairFailByteWide(la, lb, 0) : RotationPairFailWide(la, lb, 0));
        const unsigned r3456 = kSector ? 0u
                                       : AgreementBitsWide(kBytes ? RotationPairFailByteWide(la, lb, 2)
                                                                  : RotationPairFailWide(la, lb, 2));
        // The sector variant does not visit rotation 2 (bits 24..31).
        unsigned all = kSector ? r0172 & 0x00FFFFFFu : r0172 | r3456;
        all |= all >> 16;
        const bool keep = inY & TwoOrMoreSlots((all | all >> 8) & 0xFFu);
        if (kSector) {  // fewer pass here (about one in twenty): the branch is cheaper
            if (!keep) continue;
            out[n++] = {j, r0172, 0u};
        } else {
            out[n] = {j, r0172, r3456};
            n += static_cast<int>(keep);
        }
    }
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        const SlotAgreement g = out[k];
        if (!TwoOrMoreBSlots<kSector>(g.r0172 & 0xFFFFu, g.r0172 >> 16, g.r3456 & 0xFFFFu, g.r3456 >> 16)) continue;
        out[kept++] = g;
    }
    return kept;
}
#endif

// A slots that agree with two or more B slots, from the rotation pair bits (bits 0..7 the
// first rotation of the pair, 8..15 the second; the sector variant does not visit the
// second half of pair 1).
template <bool kSector>
inline unsigned SlotsAgreeingTwice(unsigned r01, unsigned r72, unsigned r34, unsigned r56) {
    if (kSector) r72 &= 0xFFu;
    // Counting to two, bit-sliced over the four pairs; then the two halves combined.
    unsigned once = r01, twice = 0;
    twice |= once & r72;
    once |= r72;
    if (!kSector) {
        twice |= once & r34;
        once |= r34;
        twice |= once & r56;
        once |= r56;
    }
    return (twice | twice >> 8 | (once & once >> 8)) & 0xFFu;
}

// A pair (A minutia i, B minutia j) that passed TwoSlotsEachSide, with its rotation pair
// bits: the candidate, if any, from the tops or from the lists.
template <bool kSector, bool kBytes>
inline void ConsiderPair(const MatcherTables &tables, const MatchMinutia &ma, const ASlotLanes &la,
                         const MatchMinutia &mb, const BSlotLanes &lb, int j, unsigned r01, unsigned r72,
                         unsigned r34, unsigned r56, bool wide, PairEntry &entry, SectorMatches &matches) {
    // The sector variant does not visit rotation 2 (the second half of pair 1).
    const unsigned all = kSector ? r01 | (r72 & 0xFF) : r01 | r72 | r34 | r56;
    const unsigned any = (all | all >> 8) & 0xFF;
    // Tops on different B slots of a B minutia whose slots name different neighbours:
    // settling changes nothing, and the candidate is the tops (at least two slots
    // agree, and every agreeing score is at least 6, so the thresholds hold).
    if (kBytes && lb.distinctNeighbours) {
        // Rotation pairs that agree somewhere (the others are skipped).
        const unsigned used = static_cast<unsigned>(r01 != 0) |
                              static_cast<unsigned>((kSector ? r72 & 0xFF : r72) != 0) << 1 |
                              static_cast<unsigned>(r34 != 0) << 2 | static_cast<unsigned>(r56 != 0) << 3;
        const SlotTops tops = wide ? SlotTopsFromLanesWide(tables, la, lb, kSector, used)
                                   : SlotTopsFromLanes(tables, la, lb, kSector, used);
        if (!tops.sharedSlot) {
            AddCandidate(entry, j, tops, lb);
            return;
        }
        // Tops that meet: settled on the tops alone unless a removed one exposes a second
        // entry (its slot agrees with two or more B slots).
        SlotTops settled = tops;
        int matched = 0;
        if (SettleTops(settled, SlotsAgreeingTwice<kSector>(r01, r72, r34, r56), kSector, matched)) {
            if (matched >= MatcherParams::kLeastMatchedSectors && settled.total >= MatcherParams::kLocalScoreFloor)
                AddCandidate(entry, j, settled, lb);
            return;
        }
    }
    std::uint8_t masks[8];
    MasksFromBits(r01, r72, r34, r56, kSector, masks);
    const LocalComparison lc = ListsFromMasks(tables, ma, mb, masks, any, kSector, matches);
    if (lc.matched >= MatcherParams::kLeastMatchedSectors && lc.total >= MatcherParams::kLocalScoreFloor)
        AddCandidate(entry, j, matches, lc.total);
}

// The search of one variant with one form of the slot test (RotationPairBits or its byte
// form), in 128-bit operations or (wide) 256-bit ones.
template <bool kSector, bool kBytes>
void SearchCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                      const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                      const ColumnIndex &columnIndexB, const ASlotLanes *lanesA, const BSlotLanes *lanesB,
                      const ColumnIndex &nextDifferent, bool wide) {
    const int nA = headerA.count;
    const int tolX = 4 * std::max(headerA.halfWidth, headerB.halfWidth) / 3;
    const int tolY = 4 * std::max(headerA.halfHeight, headerB.halfHeight) / 3;
    constexpr auto kRotationBits = kBytes ? RotationPairBitsByte : RotationPairBits;
    SectorMatches matches;
#if TAVRIN_HAS_WIDE
    SlotAgreement agreeing[MatcherParams::kMaxMinutiae];
#endif
    for (int i = 0; i < nA; ++i) {
        PairEntry &entry = pairTable[i];
        entry.count = 0;
        const MatchMinutia &ma = tableA[i];
        const SearchWindow w = CandidateWindow(headerB, columnIndexB, nextDifferent, ma.x, tolX);
        const int yLo = ma.y - tolY, yHi = ma.y + tolY;
        // The slot tests of every A-B slot pair at once; the lists are built only when two
        // or more A slots agree with something, which is exactly when a candidate can result.
#if TAVRIN_HAS_WIDE
        if (wide) {
            const int n = TestWindowWide<kSector, kBytes>(lanesA[i], tableB, lanesB, w.lo, w.hi, yLo, yHi, agreeing);
            for (int k = 0; k < n; ++k) {
                const SlotAgreement &g = agreeing[k];
                ConsiderPair<kSector, kBytes>(tables, ma, lanesA[i], tableB[g.j], lanesB[g.j], g.j, g.r0172 & 0xFFFFu,
                                              g.r0172 >> 16, g.r3456 & 0xFFFFu, g.r3456 >> 16, true, entry, matches);
            }
            continue;
        }
#else
        (void)wide;
#endif
        const ASlotRegisters la(lanesA[i]);
        for (int j = w.lo; j <= w.hi; ++j) {
            const int y = tableB[j].y;
            if (y < yLo || y > yHi) continue;
            const BSlotLanes &lb = lanesB[j];
            const unsigned r01 = kRotationBits(la, lb, 0);
            const unsigned r72 = kRotationBits(la, lb, 1);
            const unsigned r34 = kSector ? 0 : kRotationBits(la, lb, 2);
            const unsigned r56 = kSector ? 0 : kRotationBits(la, lb, 3);
            if (!TwoSlotsEachSide<kSector>(r01, r72, r34, r56)) continue;
            ConsiderPair<kSector, kBytes>(tables, ma, lanesA[i], tableB[j], lb, j, r01, r72, r34, r56, false, entry,
                                          matches);
        }
    }
}

}  // namespace

void FindCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                    const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                    const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                    const BSlotLanes *lanesB, ColumnIndex &nextDifferent, bool byteDistances, bool wide) {
    BuildNextDifferent(columnIndexB, nextDifferent);
    FindCandidatesBuilt(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB, variant, lanesA, lanesB,
                        nextDifferent, byteDistances, wide);
}

void FindCandidatesBuilt(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                         const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                         const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                         const BSlotLanes *lanesB, const ColumnIndex &nextDifferent, bool byteDistances, bool wide) {
    wide = wide && WideVectorsAvailable();  // never the 256-bit code where it cannot run
    const bool sector = variant == NeighbourVariant::kSector;
    if (sector && byteDistances)
        SearchCandidates<true, true>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                     lanesA, lanesB, nextDifferent, wide);
    else if (sector)
        SearchCandidates<true, false>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                      lanesA, lanesB, nextDifferent, wide);
    else if (byteDistances)
        SearchCandidates<false, true>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                      lanesA, lanesB, nextDifferent, wide);
    else
        SearchCandidates<false, false>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                       lanesA, lanesB, nextDifferent, wide);
}

}  // namespace tavrin
