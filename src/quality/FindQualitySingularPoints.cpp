/*
 * Scans the block grid for places where the fine directions turn around a block, and hands the
 * candidates on for refinement and selection. Blocks with a nonzero Poincare index go to the main
 * list; blocks without one that are rough at both scales go to a fallback list, used only when the
 * main list stays empty. The same scan fills roughnessSum, so it visits every inner block even
 * after the lists are full.
 */
#include "quality/FindQualitySingularPoints.h"

#include <algorithm>
#include <vector>

#include "extract/PoincareIndex.h"
#include "quality/ArchMisfit.h"
#include "quality/QualityCandidates.h"
#include "quality/RefineQualityCandidates.h"
#include "quality/Roughness.h"
#include "quality/SelectQualitySingularPoints.h"

namespace tavrin {
namespace {

// Both rings are listed in walking order around the block, because the index follows the change of
// direction from one neighbour to the next.
constexpr int kInner[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
constexpr int kRing12[12][2] = {{-1, -2}, {0, -2}, {1, -2}, {2, -1}, {2, 0},  {2, 1},
                                {1, 2},   {0, 2},  {-1, 2}, {-2, 1}, {-2, 0}, {-2, -1}};
constexpr int kRoughFrom = 6;

struct Indices {
    int inner = 0, outer = 0;
};

// Both indices, or 0 and 0 unless the block, its 8 neighbours and the 12 non-corner blocks
// at distance 2 all lie in the grid with a direction (code below 120).
Indices PoincareIndices(ConstByteMap map, int x, int y) {
    // The grid test comes first, so at() is not called for blocks outside. At x = 1 the outer ring
    // needs column -1, so such a block gets no index and can only reach the fallback list.
    auto defined = [&](int dx, int dy) { return map.contains(x + dx, y + dy) && map.at(x + dx, y + dy) < 120; };
    if (!defined(0, 0)) return {};
    for (const auto &o : kInner)
        if (!defined(o[0], o[1])) return {};
    for (const auto &o : kRing12)
        if (!defined(o[0], o[1])) return {};
    int inner[8], ring[12];
    for (int i = 0; i < 8; ++i) inner[i] = map.at(x + kInner[i][0], y + kInner[i][1]);
    for (int i = 0; i < 12; ++i) ring[i] = map.at(x + kRing12[i][0], y + kRing12[i][1]);
    return {PoincareIndex(8, inner), PoincareIndex(12, ring)};
}

}  // namespace

void FindQualitySingularPoints(ConstByteMap blockDirectionFine, ConstByteMap blockDirectionCoarse,
                               ConstByteMap directionFine, ByteMap roughnessSum, SingularPoints &record) {
    // Cleared before any return, so the caller gets a fresh record even when sizes mismatch or no
    // candidate turns up.
    record = SingularPoints{};
    if (roughnessSum.empty()) return;
    std::fill_n(roughnessSum.data, roughnessSum.size(), std::uint8_t{0});
    const int columns = roughnessSum.width, rows = roughnessSum.height;
    if (blockDirectionFine.width != columns || blockDirectionFine.height != rows ||
        blockDirectionCoarse.width != columns || blockDirectionCoarse.height != rows)
        return;

    std::vector<std::uint8_t> fineRough(roughnessSum.size()), coarseRough(roughnessSum.size());
    const ByteMap fr(fineRough.data(), columns, rows), cr(coarseRough.data(), columns, rows);
    Roughness(blockDirectionFine, fr);
    Roughness(blockDirectionCoarse, cr);

    QualityCandidateList main, fallback;
    for (int y = 1; y <= rows - 2; ++y)
        for (int x = 1; x <= columns - 2; ++x) {
            const int sum = fr.at(x, y) + cr.at(x, y);
            roughnessSum.at(x, y) = static_cast<std::uint8_t>(sum);
            const bool rough = fr.at(x, y) >= kRoughFrom && cr.at(x, y) >= kRoughFrom;
            const Indices p = PoincareIndices(blockDirectionFine, x, y);
            if (p.inner == 0 && p.outer == 0) {
                // Fallback candidates have no index to tell their type, so they are entered as
                // type 1 and scored against the upper arch alone.
                if (rough && !fallback.Full())
                    fallback.Append({x, y, 1, ArchMisfit(blockDirectionFine, x, y, SingularTemplate::kUpperArch), 0, sum});
                continue;
            }
            if (main.Full()) continue;
            // The outer ring decides when it has an index; the inner one counts only when the
            // outer is 0.
            const int index = p.outer != 0 ? p.outer : p.inner;
            QualityCandidate c{x, y, 3, 0, rough ? 1 : 0, sum};
            if (index == 1) {
                const int upper = ArchMisfit(blockDirectionFine, x, y, SingularTemplate::kUpperArch);
                const int lower = ArchMisfit(blockDirectionFine, x, y, SingularTemplate::kLowerArch);
                // The template with the smaller misfit wins: upper 40 and lower 25 give type 2
                // with score 25, while a tie gives type 1. Any nonzero index other than 1 keeps
                // type 3 and takes the delta misfit.
                c.type = upper > lower ? 2 : 1;
                c.score = upper > lower ? lower : upper;
            } else {
                c.score = ArchMisfit(blockDirectionFine, x, y, SingularTemplate::kDelta);
            }
            main.Append(c);
        }

    const QualityCandidateList &list = main.count == 0 ? fallback : main;
    if (list.count == 0) return;
    SelectQualitySingularPoints(RefineQualityCandidates(directionFine, list), record);
}

}  // namespace tavrin
