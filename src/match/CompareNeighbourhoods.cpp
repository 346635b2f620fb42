/*
 * Scores how well the surroundings of a minutia in table A match those of one in table B, by
 * comparing their eight neighbour slots. Agreeing slot pairs are scored from their differences in
 * distance, relative angle and direction, and go into a short ranked list per A slot. A settling
 * step then makes the slots give up B neighbours claimed twice, and counts and sums the top
 * entries left. The agreeing pairs come either from direct tests on the slots or from bit masks
 * computed beforehand; both routes fill the same lists and end in the same settling step.
 */
#include "match/CompareNeighbourhoods.h"

#include <bit>
#include <cstring>

namespace tavrin {

namespace {

constexpr int kSlots = MatcherParams::kSectors;
constexpr int kList = MatcherParams::kSectorListLength;
// Upper bound on rescans; the loop leaves earlier, as soon as a round changes nothing.
constexpr int kSettleRounds = 20;

// Promotes the runner-up of slot s; the vacated last place gets score 0, which the settling code
// reads as no entry.
void RemoveTop(SectorMatches &m, int s) {
    SectorMatch *e = m.entries[s];
    for (int q = 0; q + 1 < kList; ++q) e[q] = e[q + 1];
    e[kList - 1] = {0, kEmptyIndex};
}

}  // namespace

// Keeps the list in descending order of score, dropping the last entry when a better one comes in.
// The comparison is strict, so among equal scores the one offered first stays ahead, and a score
// of 0 never enters. The order of the calls therefore matters for ties.
void InsertSectorMatch(SectorMatches &matches, int s, int score, int b) {
    SectorMatch *e = matches.entries[s];
    for (int q = 0; q < kList; ++q) {
        if (score > e[q].score) {
            for (int r = kList - 1; r > q; --r) e[r] = e[r - 1];
            e[q] = {score, static_cast<std::uint8_t>(b)};
            return;
        }
    }
}

LocalComparison SettleClaimedNeighbours(SectorMatches &m) {
    LocalComparison result;
    // Usually every slot's top B neighbour is a different one: then the first round changes
    // nothing and its sums are the result.
    // Written without branches on the slots (which are as unpredictable as the data); the
    // neighbour bit of an empty list is not set.
    {
        std::uint64_t seen[4] = {};
        std::uint64_t claimedTwice = 0;
        for (int s = 0; s < kSlots; ++s) {
            const int score = m.entries[s][0].score;
            const unsigned b = m.entries[s][0].neighbour;
            // A set of 256 bits indexed by neighbour: b = 70 is bit 6 of word 1.
            const std::uint64_t bit = static_cast<std::uint64_t>(score > 0) << (b & 63);
            // Must be tested before the bit is added to seen, or every claim would look like a
            // second one.
            claimedTwice |= seen[b >> 6] & bit;
            seen[b >> 6] |= bit;
            result.matched += score > 0;
            result.total += score;
        }
        if (claimedTwice == 0) return result;
    }
    for (int round = 0; round < kSettleRounds; ++round) {
        result = {};
        bool changed = false;
        for (int s = 0; s < kSlots && !changed; ++s) {
            if (m.entries[s][0].score == 0) continue;
            ++result.matched;
            result.total += m.entries[s][0].score;
            for (int t = 0; t < kSlots; ++t) {
                if (t == s || m.entries[t][0].score == 0) continue;
                if (m.entries[t][0].neighbour != m.entries[s][0].neighbour) continue;
                if (m.entries[s][0].score < m.entries[t][0].score) {
                    RemoveTop(m, s);
                    changed = true;
                    break;
                }
                // On equal scores slot s keeps the neighbour. If t comes after s, its next entry
                // is counted when s reaches it: with slots 0 and 3 both claiming neighbour 5 at
                // scores 30 and 24, slot 3 falls back without a restart.
                RemoveTop(m, t);
                if (t < s) {  // t was counted already: the round's sums are stale
                    changed = true;
                    break;
                }
            }
        }
        if (!changed) break;
    }
    return result;
}

LocalComparison CompareNeighbourhoods(const MatcherTables &tables, const MatchMinutia *tableA, int nA, int i,
                                      const MatchMinutia *tableB, int nB, int j, NeighbourVariant variant,
                                      SectorMatches &matches) {
    std::memset(&matches, 0, sizeof matches);
    const MatchMinutia &ma = tableA[i];
    const MatchMinutia &mb = tableB[j];
    bool any = false;
    for (int s = 0; s < kSlots; ++s) {
        const NeighbourSlot &sa = ma.slots[s];
        // Empty slots have all-ones fields, so they must drop out here, before their distance is
        // converted to int.
        if (sa.index >= nA || sa.index == i) continue;
        const int dA = static_cast<int>(sa.distance);
        const int tolD = tables.DistTol(sa.distance) < 20 ? tables.DistTol(sa.distance) : 20;
        const int tolA = tables.AngleTol(sa.distance);  // 3..9 by construction
        auto examine = [&](const NeighbourSlot &sb) {
            if (sb.index >= nB || sb.index == j) return;
            const int dd = AbsInt(dA - static_cast<int>(sb.distance));
            if (dd > tolD) return;
            const int da = AbsInt(Fold(sa.relativeAngle - sb.relativeAngle));
            if (da > tolA) return;
            const int de = AbsInt(Fold(sa.directionDiff - sb.directionDiff));
            if (de > MatcherParams::kDirectionDiffLimit) return;
            const int score = tables.angleDiffScore[de] + tables.angleDiffScore[da] + tables.distDiffScore[dd];
            InsertSectorMatch(matches, s, score, sb.index);
            any = true;
        };
        // The angle tolerance is below the sector width of 16, so a match can lie at most one
        // sector away: relative angles 15 and 17 differ by 2 but fall in sectors 0 and 1.
        if (variant == NeighbourVariant::kSector) {
            examine(mb.slots[(s + kSlots - 1) % kSlots]);
            examine(mb.slots[s]);
            examine(mb.slots[(s + 1) % kSlots]);
        } else {
            // Slots sorted by distance: stop at the first one too far, skip those too near.
            for (int q = 0; q < kSlots; ++q) {
                const NeighbourSlot &sb = mb.slots[q];
                // With dA = 100 and tolD = 12, distances 88 to 112 are examined. Empty slots, at
                // the end with an all-ones distance, stop the loop too.
                if (sb.distance > static_cast<std::uint32_t>(dA + tolD)) break;
                if (static_cast<int>(sb.distance) < dA - tolD) continue;
                examine(sb);
            }
        }
    }
    if (!any) return {};
    return SettleClaimedNeighbours(matches);
}

LocalComparison CompareNeighbourhoodsPacked(const MatcherTables &tables, const MatchMinutia &ma, const ASlotLanes &la,
                                            const MatchMinutia &mb, const BSlotLanes &lb, NeighbourVariant variant,
                                            SectorMatches &matches) {
    const bool sector = variant == NeighbourVariant::kSector;
    // Sector variant: B slots s - 1, s, s + 1 are rotations 7, 0, 1.
    std::uint8_t masks[8];
    AgreementMasks(la, lb, sector, masks);
    const unsigned any = masks[0] | masks[1] | masks[2] | masks[3] | masks[4] | masks[5] | masks[6] | masks[7];
    // On this return matches is left untouched, so it may still hold the lists of an earlier pair.
    if (!TwoOrMoreSlots(any)) return {};
    return ListsFromMasks(tables, ma, mb, masks, any, sector, matches);
}

// Expects any to be the union of the masks used, since slots missing from it are skipped. Each
// list is filled in the same order of B slots as in CompareNeighbourhoods, so ties fall the same
// way.
LocalComparison ListsFromMasks(const MatcherTables &tables, const MatchMinutia &ma, const MatchMinutia &mb,
                               const std::uint8_t masks[8], unsigned any, bool sector, SectorMatches &matches) {
    std::memset(&matches, 0, sizeof matches);
    std::uint64_t rotations = 0;  // byte o = masks[o]
    if (!sector)
        for (int o = 0; o < kSlots; ++o) rotations |= static_cast<std::uint64_t>(masks[o]) << (8 * o);
    for (unsigned rest = any; rest != 0; rest &= rest - 1) {
        const int s = std::countr_zero(rest);
        const NeighbourSlot &sa = ma.slots[s];
        // No tolerance is tested here: the mask bit stands for that, and it also has to keep the
        // three differences within the score tables.
        auto take = [&](int t) {
            const NeighbourSlot &sb = mb.slots[t];
            const int dd = AbsInt(static_cast<int>(sa.distance) - static_cast<int>(sb.distance));
            const int da = AbsInt(Fold(sa.relativeAngle - sb.relativeAngle));
            const int de = AbsInt(Fold(sa.directionDiff - sb.directionDiff));
            InsertSectorMatch(matches, s, tables.angleDiffScore[de] + tables.angleDiffScore[da] + tables.distDiffScore[dd],
                              sb.index);
        };
        const unsigned bit = 1u << s;
        if (sector) {
            if (masks[7] & bit) take((s + 7) & 7);
            if (masks[0] & bit) take(s);
            if (masks[1] & bit) take((s + 1) & 7);
        } else {
            // Column s of the masks (bit o: A slot s agrees with B slot s + o), gathered by
            // one multiplication, then rotated so that bit t stands for B slot t.
            const unsigned column =
                static_cast<unsigned>((((rotations >> s) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
            // For s = 6 and only masks[3] agreeing, column is 0x08 and the rotation gives 0x02: B
            // slot 1, which is (6 + 3) mod 8.
            unsigned slotsB = (column << s | column >> (8 - s)) & 0xFFu;
            for (; slotsB != 0; slotsB &= slotsB - 1) take(std::countr_zero(slotsB));
        }
    }
    return SettleClaimedNeighbours(matches);
}

}  // namespace tavrin
