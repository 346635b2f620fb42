#include "search/PairScore.h"

#include "match/CompareTemplates.h"

namespace tavrin::search {

PairScore ScorePair(const PreparedSide &probe, const PreparedSide &gallery, int level) {
    PairScore out;
    const int r = ComparePrepared(probe, gallery, out.score, out.pairs);
    if (r == kCompareOk && out.score > kSecurityThresholds[level]) return out;
    // No anchor, or not above the level: the swapped comparison's result counts (0 and 0
    // when it finds no anchor either).
    ComparePrepared(gallery, probe, out.score, out.pairs);
    return out;
}

int LevelReached(int score) {
    int level = 0;
    while (level < kLevels && score > kSecurityThresholds[level + 1]) ++level;
    return level;
}

}  // namespace tavrin::search
