// The rating's singular points: template misfits, selection and the repair of the coarse maps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "extract/DispersionScore.h"
#include "quality/ArchMisfit.h"
#include "quality/FindQualitySingularPoints.h"
#include "quality/RepairAroundSingularPoints.h"
#include "quality/SelectQualitySingularPoints.h"

namespace tavrin {
namespace {

QualityCandidate Point(int column, int row, int type, int score, int flag = 0, int roughness = 0) {
    return {column, row, type, score, flag, roughness};
}

QualityCandidateList List(std::initializer_list<QualityCandidate> points) {
    QualityCandidateList list;
    for (const QualityCandidate &p : points) list.Append(p);
    return list;
}

TEST(ArchMisfit, FitsTheArchItDescribesAndNothingWithoutCells) {
    // The upper arch's own normal directions give the lowest misfit; directions turned by
    // 90 degrees the highest.
    std::vector<std::uint8_t> fit(16 * 16, 200), across(16 * 16, 200);
    const int upper[4][8] = {{25, 30, 47, 60, 60, 73, 90, 95},
                             {12, 30, 42, 60, 60, 78, 90, 108},
                             {12, 17, 30, 30, 90, 90, 103, 108},
                             {0, 0, 30, 30, 90, 90, 0, 0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) {
            fit[(4 + i) * 16 + 4 + j] = static_cast<std::uint8_t>(upper[i][j] + 60 >= 120 ? upper[i][j] - 60 : upper[i][j] + 60);
            across[(4 + i) * 16 + 4 + j] = static_cast<std::uint8_t>(upper[i][j]);
        }
    EXPECT_EQ(ArchMisfit(ConstByteMap(fit.data(), 16, 16), 8, 8, SingularTemplate::kUpperArch), 0);
    EXPECT_EQ(ArchMisfit(ConstByteMap(across.data(), 16, 16), 8, 8, SingularTemplate::kUpperArch), 128);
    const std::vector<std::uint8_t> masked(16 * 16, 0x80);
    EXPECT_EQ(ArchMisfit(ConstByteMap(masked.data(), 16, 16), 8, 8, SingularTemplate::kDelta), kNoMisfit);
    // A template reaching outside the grid uses only the cells inside it.
    EXPECT_EQ(ArchMisfit(ConstByteMap(fit.data(), 16, 16), 0, 0, SingularTemplate::kUpperArch), kNoMisfit);
}

TEST(DispersionScore, TheRatingComparesWholeBytes) {
    // Centre 10 among 10s, one masked 10 (138) and one 255: the rating's rule skips only the
    // 255 and lets the masked byte count 120 - 128 = -8; the extractor's rule sees two tens.
    std::vector<std::uint8_t> map(5 * 5, 10);
    map[0] = 0x80 | 10;
    map[1] = 255;
    const ConstByteMap m(map.data(), 5, 5);
    EXPECT_EQ(DispersionScore(m, 2, 2, DispersionRule::kWholeBytes), -8);
    EXPECT_EQ(DispersionScore(m, 2, 2), 0);
    map[12] = 255;
    EXPECT_EQ(DispersionScore(m, 2, 2, DispersionRule::kWholeBytes), 0);
}

TEST(SelectQualitySingularPoints, DeltasWithoutCoreSplitAtColumn132) {
    SingularPoints record;
    SelectQualitySingularPoints(List({Point(132, 300, 3, 50), Point(134, 310, 3, 40), Point(60, 200, 1, kNoMisfit)}),
                                record);
    EXPECT_EQ(record.coreColumn, 0);  // a misfit of 100000 never passes the limits
    EXPECT_EQ(record.leftDeltaColumn, 132);
    EXPECT_EQ(record.leftDeltaRow, 300);
    EXPECT_EQ(record.rightDeltaColumn, 134);
    EXPECT_EQ(record.coreDirection, 0);
}

TEST(SelectQualitySingularPoints, CoreByFlagThenScoreThenRoughness) {
    SingularPoints record;
    SelectQualitySingularPoints(List({Point(100, 100, 1, 20, 0, 50), Point(110, 110, 1, 60, 1, 10),
                                      Point(120, 120, 1, 30, 1, 10), Point(130, 130, 1, 30, 1, 40),
                                      Point(200, 90, 2, 66), Point(210, 95, 2, 65)}),
                                record);
    EXPECT_EQ(record.coreColumn, 130);
    EXPECT_EQ(record.coreRow, 130);
    EXPECT_EQ(record.oppositeCoreColumn, 210);  // 66 is above the limit of 65
}

TEST(SelectQualitySingularPoints, DeltasAboveTheCoreAreIgnored) {
    SingularPoints record;
    SelectQualitySingularPoints(List({Point(200, 200, 1, 10), Point(100, 150, 3, 10), Point(100, 260, 3, 80),
                                      Point(90, 270, 3, 70, 0), Point(300, 250, 3, 91), Point(250, 240, 3, 90),
                                      Point(205, 300, 3, 10)}),
                                record);
    EXPECT_EQ(record.leftDeltaColumn, 90);    // lower score wins on equal flags
    EXPECT_EQ(record.rightDeltaColumn, 205);  // 91 is above the delta limit; 205 >= 200
    EXPECT_EQ(record.rightDeltaRow, 300);
}

// Block directions of a flow round a point: ridges circling (cx, cy), code of the tangent.
std::vector<std::uint8_t> CircularBlocks(int columns, int rows, double cx, double cy) {
    std::vector<std::uint8_t> map(static_cast<std::size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            double degrees = std::atan2(y + 0.5 - cy, x + 0.5 - cx) * 180 / 3.14159265358979 + 90;
            while (degrees < 0) degrees += 180;
            while (degrees >= 180) degrees -= 180;
            map[static_cast<std::size_t>(y) * columns + x] = static_cast<std::uint8_t>(static_cast<int>(degrees / 1.5) % 120);
        }
    return map;
}

// Direction codes of a loop round (cx, cy) on a grid of cells of the given size (block
// centres at 8 pixels, half-resolution pixels at 2): the ridge direction turns by half a turn
// round the point, running across above it and along the column below it.
std::vector<std::uint8_t> LoopField(int columns, int rows, double cellSize, double cx, double cy) {
    std::vector<std::uint8_t> map(static_cast<std::size_t>(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const double phi = std::atan2((y + 0.5) * cellSize - cy, (x + 0.5) * cellSize - cx) * 180 / 3.14159265358979;
            double degrees = phi / 2 + 45;
            while (degrees < 0) degrees += 180;
            while (degrees >= 180) degrees -= 180;
            map[static_cast<std::size_t>(y) * columns + x] = static_cast<std::uint8_t>(static_cast<int>(degrees / 1.5) % 120);
        }
    return map;
}

TEST(FindQualitySingularPoints, FindsTheCoreOfALoop) {
    const int columns = 40, rows = 40;  // a 320 x 320 image
    const double cx = 164, cy = 150;
    const std::vector<std::uint8_t> blocks = LoopField(columns, rows, 8, cx, cy);
    const std::vector<std::uint8_t> pixels = LoopField(160, 160, 2, cx, cy);
    std::vector<std::uint8_t> roughness(columns * rows);
    SingularPoints record;
    FindQualitySingularPoints(ConstByteMap(blocks.data(), columns, rows), ConstByteMap(blocks.data(), columns, rows),
                              ConstByteMap(pixels.data(), 160, 160), ByteMap(roughness.data(), columns, rows), record);
    const bool core = record.coreColumn != 0 && record.coreRow != 0;
    const bool opposite = record.oppositeCoreColumn != 0 && record.oppositeCoreRow != 0;
    ASSERT_TRUE(core || opposite);
    const int x = core ? record.coreColumn : record.oppositeCoreColumn, y = core ? record.coreRow : record.oppositeCoreRow;
    EXPECT_NEAR(x, cx, 12);
    EXPECT_NEAR(y, cy, 12);
    EXPECT_EQ(record.coreDirection, 0);
}

TEST(FindQualitySingularPoints, UndefinedSurroundingsGiveNoCandidate) {
    const int columns = 20, rows = 20;
    std::vector<std::uint8_t> fine(columns * rows, 127), coarse(columns * rows, 127), roughness(columns * rows, 9);
    fine[10 * columns + 10] = 30;  // one defined block whose neighbours are all undefined
    const std::vector<std::uint8_t> pixels(80 * 80, 30);
    SingularPoints record;
    record.coreColumn = 5;
    FindQualitySingularPoints(ConstByteMap(fine.data(), columns, rows), ConstByteMap(coarse.data(), columns, rows),
                              ConstByteMap(pixels.data(), 80, 80), ByteMap(roughness.data(), columns, rows), record);
    EXPECT_EQ(record.coreColumn, 0);
    EXPECT_EQ(record.leftDeltaColumn, 0);
    EXPECT_EQ(record.rightDeltaColumn, 0);
    for (std::uint8_t v : roughness) EXPECT_EQ(v, 0);
}

TEST(RepairAroundSingularPoints, WithoutPointsNothingChanges) {
    const int columns = 12, rows = 12;
    std::vector<std::uint8_t> fine = CircularBlocks(columns, rows, 6, 6), coarse(columns * rows, 10);
    std::vector<std::uint8_t> disagreement(columns * rows, 20), pixels(48 * 48, 10);
    const auto coarseBefore = coarse, disagreementBefore = disagreement, pixelsBefore = pixels;
    RepairAroundSingularPoints(ByteMap(pixels.data(), 48, 48), ConstByteMap(fine.data(), columns, rows),
                               ByteMap(coarse.data(), columns, rows), ByteMap(disagreement.data(), columns, rows),
                               SingularPoints{});
    EXPECT_EQ(coarse, coarseBefore);
    EXPECT_EQ(disagreement, disagreementBefore);
    EXPECT_EQ(pixels, pixelsBefore);
}

TEST(RepairAroundSingularPoints, ACoreRepairsTheRingAwayFromItsOpening) {
    // Fine block directions circle the core; the coarse ones are 40 codes off. Without an
    // opposite core the ridges are modelled as circling above the core (away from straight
    // down), between 28 and 70 pixels from it.
    const int columns = 24, rows = 24;
    const int cx = 100, cy = 100;  // full-resolution pixels; blocks centres at 8 c + 4
    std::vector<std::uint8_t> fine = CircularBlocks(columns, rows, (cx - 4) / 8.0 + 0.5, (cy - 4) / 8.0 + 0.5);
    std::vector<std::uint8_t> coarse(fine.size()), disagreement(fine.size(), 40), pixels(96 * 96, 0);
    for (std::size_t i = 0; i < fine.size(); ++i) coarse[i] = static_cast<std::uint8_t>((fine[i] + 40) % 120);
    SingularPoints record;
    record.coreColumn = cx;
    record.coreRow = cy;
    const std::vector<std::uint8_t> before = coarse;
    RepairAroundSingularPoints(ByteMap(pixels.data(), 96, 96), ConstByteMap(fine.data(), columns, rows),
                               ByteMap(coarse.data(), columns, rows), ByteMap(disagreement.data(), columns, rows),
                               record);
    // The blocks checked lie outside the replacement square of +-30 pixels round the core.
    auto block = [&](int dx, int dy) { return static_cast<std::size_t>((cy + dy - 4) / 8) * columns + (cx + dx - 4) / 8; };
    const std::size_t above = block(0, -48), below = block(0, 48), left = block(-48, 0), far = block(0, -80);
    EXPECT_EQ(disagreement[above], 255);
    EXPECT_EQ(coarse[above], fine[above]);
    EXPECT_EQ(pixels[(4 * ((cy - 48 - 4) / 8)) * 96 + 4 * ((cx - 4) / 8)], fine[above]);
    EXPECT_EQ(disagreement[left], 255);  // 90 degrees off the opening still counts
    EXPECT_EQ(disagreement[below], 40);
    EXPECT_EQ(coarse[below], before[below]);
    EXPECT_EQ(disagreement[far], 40);    // beyond 70 pixels
}

TEST(RepairAroundSingularPoints, ADeltaReplacesTheCoarseDirectionsAroundIt) {
    const int columns = 16, rows = 16;
    std::vector<std::uint8_t> fine(columns * rows, 40), coarse(columns * rows, 10);
    std::vector<std::uint8_t> disagreement(columns * rows, 30), pixels(64 * 64, 10);
    fine[8 * columns + 8] = 0x80 | 40;  // a masked fine block is never copied
    SingularPoints record;
    record.leftDeltaColumn = 64;  // half resolution (32, 32)
    record.leftDeltaRow = 64;
    RepairAroundSingularPoints(ByteMap(pixels.data(), 64, 64), ConstByteMap(fine.data(), columns, rows),
                               ByteMap(coarse.data(), columns, rows), ByteMap(disagreement.data(), columns, rows),
                               record);
    // Pixels 17 .. 46 and blocks 4 .. 10 of both axes take the fine code.
    EXPECT_EQ(pixels[17 * 64 + 17], 40);
    EXPECT_EQ(pixels[46 * 64 + 46], 40);
    EXPECT_EQ(pixels[16 * 64 + 30], 10);
    EXPECT_EQ(pixels[47 * 64 + 30], 10);
    EXPECT_EQ(pixels[33 * 64 + 33], 10);  // inside the masked block (8, 8)
    EXPECT_EQ(coarse[4 * columns + 4], 40);
    EXPECT_EQ(coarse[10 * columns + 10], 40);
    EXPECT_EQ(coarse[11 * columns + 10], 10);
    EXPECT_EQ(coarse[8 * columns + 8], 10);
    EXPECT_EQ(disagreement, std::vector<std::uint8_t>(columns * rows, 30));  // no core: no model
}

}  // namespace
}  // namespace tavrin
