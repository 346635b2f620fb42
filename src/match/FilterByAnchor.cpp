/*
 * Checks each candidate pair against the anchor pair by direction difference, distance and angle,
 * using tolerances derived from the A side's distance. A rejected candidate keeps its place with
 * primary 0, so entry counts do not change, and the anchor's own entry is left alone.
 */
#include "match/FilterByAnchor.h"

#include "match/MatchDistance.h"

namespace tavrin {

void FilterByAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                    PairEntry *pairTable, const AnchorPair &anchor) {
    const MatchMinutia &ai = tableA[anchor.aIndex];
    const MatchMinutia &bj = tableB[anchor.partner];
    for (int i2 = 0; i2 < nA; ++i2) {
        PairEntry &entry = pairTable[i2];
        if (i2 == anchor.aIndex || entry.count == 0) continue;
        const MatchMinutia &a2 = tableA[i2];
        // No box limit: the whole template is checked against the anchor.
        const PolarVector pa = RelativePolar(tables, ai.x - a2.x, ai.y - a2.y, ai.direction);
        // The cap bounds the table lookups: DistTol is asked for at most 725, AngleTol for at most
        // 720.
        const int dc = pa.distance < 720 ? pa.distance : 720;
        const int dt = tables.DistTol(static_cast<std::uint32_t>(dc + 5));
        const int tolD = dt < 25 ? dt : 25;
        const int tolA = tables.AngleTol(static_cast<std::uint32_t>(dc));
        const int ddA = Fold(ai.direction - a2.direction);
        for (int k = 0; k < entry.count; ++k) {
            PairCandidate &c = entry.candidates[k];
            bool keep = c.primary >= MatcherParams::kLocalScoreFloor && c.partner != anchor.partner;
            if (keep) {
                const MatchMinutia &b2 = tableB[c.partner];
                // Differences to the anchor cancel a rotation between the templates: A directions
                // 20 and 15 give 5, B directions 40 and 34 give 6, and being 1 apart passes.
                keep = AbsInt(Fold(ddA - Fold(bj.direction - b2.direction))) < 9;
                if (keep) {
                    const PolarVector pb = RelativePolar(tables, bj.x - b2.x, bj.y - b2.y, bj.direction);
                    keep = AbsInt(Fold(pa.angle - pb.angle)) <= tolA && AbsInt(dc - pb.distance) <= tolD;
                }
            }
            if (!keep) c.primary = 0;
        }
    }
}

}  // namespace tavrin
