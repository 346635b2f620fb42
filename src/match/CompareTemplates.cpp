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
#include "match/PreparedSide.h"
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

// A decoded side as the stages read it.
struct MatchSideView {
    const MatchHeader &header;
    const MatchMinutia *table;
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

void FillPairList(const MatchSideView &a, const MatchSideView &b, const PairEntry *pairs, MatchedPairs &list) {
    std::memset(&list, 0, sizeof list);
    const int nA = a.header.count;
    int listed = 0;
    for (int i = 0; i < nA && listed < MatcherParams::kMaxListedPairs; ++i) {
        if (pairs[i].count == 0) continue;
        const MatchMinutia &ma = a.table[i];
        const MatchMinutia &mb = b.table[pairs[i].candidates[0].partner];
        list.aColumn[listed] = ma.x + a.header.halfWidth;
        list.aRow[listed] = ma.y + a.header.halfHeight;
        list.bColumn[listed] = mb.x + b.header.halfWidth;
        list.bRow[listed] = mb.y + b.header.halfHeight;
        ++listed;
    }
}

// Everything after both sides are decoded with their neighbourhoods and packed: B's column
// index and its next-different columns are given. The one path of every comparison.
int CompareBuiltSides(const MatcherTables &tables, ComparisonWorkspace &ws, const MatchSideView &a,
                      const MatchSideView &b, const ColumnIndex &indexB, const ColumnIndex &nextDifferentB,
                      const ASlotLanes *lanesA, const BSlotLanes *lanesB, bool bytes, NeighbourVariant variant,
                      bool wide, int &score, int &pairCount, MatchedPairs *pairList) {
    const int nA = a.header.count;
    const int nB = b.header.count;
    PairEntry *pairs = ws.pairs;
    // Only the counts and propagation states start cleared: every stage reads the candidates
    // below an entry's count only, and the search writes each candidate it places in full.
    for (int i = 0; i < nA; ++i) {
        pairs[i].count = 0;
        pairs[i].propagationState = kUntouched;
    }
    FindCandidatesBuilt(tables, a.table, a.header, b.table, b.header, pairs, indexB, variant, lanesA, lanesB,
                        nextDifferentB, bytes, wide);
    const AnchorPair anchor = VoteAnchor(tables, a.table, nA, b.table, pairs, wide);
    if (!anchor.found) return kCompareNoAnchor;
    SwapCandidateScores(nA, pairs);
    FilterByAnchor(tables, a.table, nA, b.table, pairs, anchor);
    RankCandidates(nA, pairs);
    SettlePartnerConflicts(nA, pairs);

    KeepTopCandidates(nA, pairs);
    CheckConsistency(tables, a.table, nA, b.table, nB, pairs);
    SwapPairScores(nA, pairs);
    PropagatePairs(tables, a.table, nA, b.table, nB, pairs, variant);
    SettlePairConflicts(nA, pairs, MatcherParams::kConsistencyFloor);
    const ComparisonScore result = ScoreComparison(a.table, nA, pairs, variant);
    score = result.score;
    pairCount = result.pairs;
    if (pairList) FillPairList(a, b, pairs, *pairList);
    return kCompareOk;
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
    BuildNextDifferent(index, ws->nextDifferent);

    const int nA = ws->a.header.count;
    const int nB = ws->b.header.count;
    const bool bytesA = PackASlots(tables, ws->a.table, nA, ws->lanesA);
    const bool bytesB = PackBSlots(ws->b.table, nB, ws->lanesB, variant == NeighbourVariant::kSector ? 2 : 4);
    return CompareBuiltSides(tables, *ws, {ws->a.header, ws->a.table}, {ws->b.header, ws->b.table}, index,
                             ws->nextDifferent, ws->lanesA, ws->lanesB, bytesA && bytesB, variant, wide, score,
                             pairCount, pairList);
}

int CompareTemplates(const std::uint8_t *templateA, const std::uint8_t *templateB, int &score, int &pairCount,
                     MatchedPairs *pairList) {
    return RunComparison(templateA, templateB, NeighbourVariant::kSector, score, pairCount, pairList);
}

std::size_t PreparedSide::HeapBytes() const {
    return table.capacity() * sizeof(MatchMinutia) + (index.capacity() + nextDifferent.capacity()) * sizeof(std::int16_t) +
           lanesA.capacity() * sizeof(ASlotLanes) + lanesB.capacity() * sizeof(BSlotLanes) +
           (fullIndex.capacity() + fullNextDifferent.capacity()) * sizeof(std::int32_t);
}

int PrepareSide(const std::uint8_t *featureTemplate, bool withLanes, PreparedSide &side) {
    side = PreparedSide();
    const MatcherTables &tables = GetMatcherTables();
    const bool wide = WideVectorsAvailable();
    ComparisonWorkspace &ws = ThreadWorkspace();
    const IndexTrim trim{ws};
    if (DecodeForMatching(featureTemplate, ws.a.header, ws.a.table, true) != kDecodeOk) return kCompareFirstUnusable;
    BuildColumnIndex(ws.a.header, ws.a.table, ws.index);
    BuildNeighbours(tables, ws.a, ws.index, NeighbourVariant::kSector, ws.geometry, wide);
    BuildNextDifferent(ws.index, ws.nextDifferent);

    const int n = ws.a.header.count;
    side.header = ws.a.header;
    side.table.assign(ws.a.table, ws.a.table + n);
    // Positions are below 255, so the indices fit 16 bits.
    side.index.assign(ws.index.begin(), ws.index.end());
    side.nextDifferent.assign(ws.nextDifferent.begin(), ws.nextDifferent.end());
    if (withLanes) {
        side.withLanes = true;
        side.lanesA.resize(static_cast<std::size_t>(n));
        side.lanesB.resize(static_cast<std::size_t>(n));
        side.bytesA = PackASlots(tables, side.table.data(), n, side.lanesA.data());
        side.bytesB = PackBSlots(side.table.data(), n, side.lanesB.data(), 2);
        side.fullIndex = ws.index;
        side.fullNextDifferent = ws.nextDifferent;
    }
    return kCompareOk;
}

int ComparePrepared(const PreparedSide &a, const PreparedSide &b, int &score, int &pairCount) {
    score = 0;
    pairCount = 0;
    const MatcherTables &tables = GetMatcherTables();
    const bool wide = WideVectorsAvailable();
    ComparisonWorkspace &ws = ThreadWorkspace();
    const IndexTrim trim{ws};

    const ASlotLanes *lanesA = ws.lanesA;
    bool bytesA = false;
    if (a.withLanes) {
        lanesA = a.lanesA.data();
        bytesA = a.bytesA;
    } else {
        bytesA = PackASlots(tables, a.table.data(), a.header.count, ws.lanesA);
    }
    const BSlotLanes *lanesB = ws.lanesB;
    bool bytesB = false;
    const ColumnIndex *indexB = &ws.index;
    const ColumnIndex *nextB = &ws.nextDifferent;
    if (b.withLanes) {
        lanesB = b.lanesB.data();
        bytesB = b.bytesB;
        indexB = &b.fullIndex;
        nextB = &b.fullNextDifferent;
    } else {
        bytesB = PackBSlots(b.table.data(), b.header.count, ws.lanesB, 2);
        ws.index.assign(b.index.begin(), b.index.end());
        ws.nextDifferent.assign(b.nextDifferent.begin(), b.nextDifferent.end());
    }
    return CompareBuiltSides(tables, ws, {a.header, a.table.data()}, {b.header, b.table.data()}, *indexB, *nextB,
                             lanesA, lanesB, bytesA && bytesB, NeighbourVariant::kSector, wide, score, pairCount,
                             nullptr);
}

}  // namespace tavrin
