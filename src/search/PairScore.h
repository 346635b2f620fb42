// The score of a probe against one gallery template, as the scanner interface's typed
// comparison reports it at a security level: the probe plays A first; when that finds no
// anchor or a score not above the level's threshold, the roles are swapped and the second
// result counts.
#pragma once

#include "match/PreparedSide.h"

namespace tavrin::search {

constexpr int kLevels = 9;
// Comparison thresholds of the scanner interface by security level 1..9 (entry 0 unused): a
// score passes level L when it is strictly above kSecurityThresholds[L].
constexpr int kSecurityThresholds[kLevels + 1] = {0, 466, 685, 934, 1215, 1467, 1836, 2043, 2626, 3109};

struct PairScore {
    int score = 0;
    int pairs = 0;
};

// level 1..9. Both sides must be prepared (PrepareSide succeeded).
PairScore ScorePair(const PreparedSide &probe, const PreparedSide &gallery, int level);

// Highest level 1..9 whose threshold the score passes; 0 when none.
int LevelReached(int score);

}  // namespace tavrin::search
