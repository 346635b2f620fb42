#include "match/CompareTemplates.h"

#include "common/WideVectors.h"
#include "platform/Platform.h"

#include <cstring>
#include <memory>

#include "match/BuildColumnIndex.h"
#include "match/BuildNearestNeighbours.h"
#include "match/BuildSectorNeighbours.h"
#include "match/CheckConsistency.h"
#include "match/DecodeForMatching.h"
#include "match/FilterByAnchor.h"
#include "match/FindCandidates.h"
#include "match/KeepTopCandidates.h"
#include "match/PairGeometry.h"
#include "match/PrepareMatcher.h"
#include "match/PropagatePairs.h"
#include "match/RankCandidates.h"
#include "match/ScoreComparison.h"
#include "match/SettlePairConflicts.h"
#include "match/SettlePartnerConflicts.h"
#include "match/SlotVectors.h"
#include "match/VoteAnchor.h"

namespace tavrin {

namespace {

// Everything one comparison works on, sized for the largest count. Only the entries of the
// actual counts are initialised and read, so a workspace can serve any number of comparisons.
struct ComparisonWorkspace {
    MatchSide a;
    MatchSide b;
    PairEntry pairs[MatcherParams::kMaxMinutiae];
    ASlotLanes lanesA[MatcherParams::kMaxMinutiae];
    BSlotLanes lanesB[MatcherParams::kMaxMinutiae];
    ColumnIndex index;
    ColumnIndex nextDifferent;
    PairGeometry geometry;  // the nearest search's measured pairs, of the side being built
};

// Column indices above this many entries (half widths beyond 2048) are released after the
// comparison instead of being kept with the workspace.
constexpr std::size_t kKeptIndexEntries = 4096;

// Each thread keeps one workspace for all its comparisons (about 180 KB, allocated on the
// thread's first comparison, released when the thread ends; its pair geometry grows to the
// largest count seen, about 6 KB for 40 minutiae, 200 KB for 255): a comparison allocates
// nothing in the usual case, and comparisons on different threads share no mutable state.
void ReleaseWorkspace(void *workspace) { delete static_cast<ComparisonWorkspace *>(workspace); }

ComparisonWorkspace &ThreadWorkspace() {
    static platform::ThreadSlot slot(ReleaseWorkspace);
    if (void *held = slot.Get()) return *static_cast<ComparisonWorkspace *>(held);
    std::unique_ptr<ComparisonWorkspace> workspace(new ComparisonWorkspace);
    slot.Set(workspace.get());
    return *workspace.release();
}

// Releases oversized column indices when the comparison ends, on every path.
struct IndexTrim {
    ComparisonWorkspace &ws;
    ~IndexTrim() {
        for (ColumnIndex *c : {&ws.index, &ws.nextDifferent})
            if (c->capacity() > kKeptIndexEntries) ColumnIndex().swap(*c);
    }
};

void BuildNeighbours(const MatcherTables &tables, MatchSide &side, const ColumnIndex &index, NeighbourVariant variant,
                     PairGeometry &geometry, bool wide) {
    if (variant == NeighbourVariant::kSector) BuildSectorNeighbours(tables, side.header, side.table, index, wide);
    else BuildNearestNeighbours(tables, side.header, side.table, index, &geometry, wide);
}

void FillPairList(const ComparisonWorkspace &ws, MatchedPairs &list) {
    std::memset(&list, 0, sizeof list);
    const int nA = ws.a.header.count;
    int listed = 0;
    for (int i = 0; i < nA && listed < MatcherParams::kMaxListedPairs; ++i) {
        if (ws.pairs[i].count == 0) continue;
        const MatchMinutia &ma = ws.a.table[i];
        const MatchMinutia &mb = ws.b.table[ws.pairs[i].candidates[0].partner];
        list.aColumn[listed] = ma.x + ws.a.header.halfWidth;
        list.aRow[listed] = ma.y + ws.a.header.halfHeight;
        list.bColumn[listed] = mb.x + ws.b.header.halfWidth;
        list.bRow[listed] = mb.y + ws.b.header.halfHeight;
        ++listed;
    }
}

}  // namespace

int RunComparison(const std::uint8_t *templateA, const std::uint8_t *templateB, NeighbourVariant variant,
                  int &score, int &pairCount, MatchedPairs *pairList) {
    score = 0;
    pairCount = 0;
    const MatcherTables &tables = GetMatcherTables();
    const bool wide = WideVectorsAvailable();  // 256-bit forms of the stages that have them

    ComparisonWorkspace *ws = &ThreadWorkspace();
    const IndexTrim trim{*ws};
    ColumnIndex &index = ws->index;

    const bool emptySlots = variant == NeighbourVariant::kSector;  // the nearest build writes every slot
    if (DecodeForMatching(templateA, ws->a.header, ws->a.table, emptySlots) != kDecodeOk) return kCompareFirstUnusable;
    BuildColumnIndex(ws->a.header, ws->a.table, index);
    BuildNeighbours(tables, ws->a, index, variant, ws->geometry, wide);

    if (DecodeForMatching(templateB, ws->b.header, ws->b.table, emptySlots) != kDecodeOk) return kCompareSecondUnusable;
    BuildColumnIndex(ws->b.header, ws->b.table, index);  // from here on the index describes B
    BuildNeighbours(tables, ws->b, index, variant, ws->geometry, wide);

    const int nA = ws->a.header.count;
    const int nB = ws->b.header.count;
    PairEntry *pairs = ws->pairs;
    // Only the counts and propagation states start cleared: every stage reads the candidates
    // below an entry's count only, and the search writes each candidate it places in full.
    for (int i = 0; i < nA; ++i) {
        pairs[i].count = 0;
        pairs[i].propagationState = kUntouched;
    }

    const bool bytesA = PackASlots(tables, ws->a.table, nA, ws->lanesA);
    const bool bytesB = PackBSlots(ws->b.table, nB, ws->lanesB, variant == NeighbourVariant::kSector ? 2 : 4);
    FindCandidates(tables, ws->a.table, ws->a.header, ws->b.table, ws->b.header, pairs, index, variant, ws->lanesA,
                   ws->lanesB, ws->nextDifferent, bytesA && bytesB, wide);
    const AnchorPair anchor = VoteAnchor(tables, ws->a.table, nA, ws->b.table, pairs, wide);
    if (!anchor.found) return kCompareNoAnchor;
    SwapCandidateScores(nA, pairs);
    FilterByAnchor(tables, ws->a.table, nA, ws->b.table, pairs, anchor);
    RankCandidates(nA, pairs);
    SettlePartnerConflicts(nA, pairs);

    KeepTopCandidates(nA, pairs);
    CheckConsistency(tables, ws->a.table, nA, ws->b.table, nB, pairs);
    SwapPairScores(nA, pairs);
    PropagatePairs(tables, ws->a.table, nA, ws->b.table, nB, pairs, variant);
    SettlePairConflicts(nA, pairs, MatcherParams::kConsistencyFloor);
    const ComparisonScore result = ScoreComparison(ws->a.table, nA, pairs, variant);
    score = result.score;
    pairCount = result.pairs;
    if (pairList) FillPairList(*ws, *pairList);
    return kCompareOk;
}

int CompareTemplates(const std::uint8_t *templateA, const std::uint8_t *templateB, int &score, int &pairCount,
                     MatchedPairs *pairList) {
    return RunComparison(templateA, templateB, NeighbourVariant::kSector, score, pairCount, pairList);
}

}  // namespace tavrin
