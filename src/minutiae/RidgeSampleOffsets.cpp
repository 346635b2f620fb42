#include "minutiae/RidgeSampleOffsets.h"

#include <cmath>

namespace tavrin {
namespace {

// Vertical ridges: one pixel from each of the rows -4..+3 (samples 0..12) or -5..+2
// (samples 13..23); the column offsets, top row first.
constexpr std::int8_t kVerticalColumns[kSignatureLength][kSignatureSteps] = {
    {-13, -13, -13, -12, -12, -12, -12, -12},  // 0
    {-12, -12, -12, -11, -11, -11, -11, -11},  // 1
    {-11, -11, -11, -10, -10, -10, -10, -10},  // 2
    {-10, -10, -10,  -9,  -9,  -9,  -9,  -9},  // 3
    { -9,  -9,  -9,  -8,  -8,  -9,  -9,  -8},  // 4
    { -8,  -8,  -8,  -8,  -7,  -7,  -7,  -7},  // 5
    { -7,  -7,  -7,  -7,  -6,  -6,  -6,  -6},  // 6
    { -6,  -6,  -6,  -6,  -5,  -5,  -5,  -5},  // 7
    { -5,  -5,  -5,  -5,  -4,  -5,  -4,  -4},  // 8
    { -4,  -4,  -4,  -4,  -3,  -3,  -3,  -3},  // 9
    { -3,  -3,  -3,  -3,  -2,  -2,  -2,  -2},  // 10
    { -2,  -2,  -2,  -2,  -1,  -1,  -1,  -1},  // 11
    { -1,  -1,  -1,  -1,   0,   0,   0,   0},  // 12
    {  0,   0,   0,   0,   1,   1,   1,   1},  // 13
    {  1,   1,   1,   1,   2,   2,   2,   2},  // 14
    {  2,   2,   2,   2,   3,   3,   3,   3},  // 15
    {  3,   3,   3,   3,   4,   4,   4,   4},  // 16
    {  4,   4,   4,   4,   5,   5,   5,   5},  // 17
    {  5,   5,   5,   5,   6,   6,   6,   6},  // 18
    {  6,   6,   6,   6,   7,   7,   7,   7},  // 19
    {  7,   7,   7,   7,   8,   8,   8,   8},  // 20
    {  8,   8,   8,   9,   9,   9,   9,   9},  // 21
    {  9,   9,   9,  10,  10,  10,  10,  10},  // 22
    { 10,  10,  10,  11,  11,  11,  11,  11},  // 23
};

// The other classes follow the turned sampling grid: step s = i - 4 runs along the ridge,
// t = 12 - k across it, turned by phi = class * 3.14 / 8. The angle step, a little less
// than 22.5 degrees, keeps every coordinate at least 5e-4 away from a pixel border (except
// exact integers), so the floor below gives the same table with any maths library.
std::array<SignatureOffsets, kDirectionClasses> BuildOffsets() {
    std::array<SignatureOffsets, kDirectionClasses> tables{};
    for (int d = 0; d < kDirectionClasses; ++d) {
        for (int k = 0; k < kSignatureLength; ++k) {
            for (int i = 0; i < kSignatureSteps; ++i) {
                SampleOffset &o = tables[d][k][i];
                if (d == 4) {
                    o.dx = kVerticalColumns[k][i];
                    o.dy = static_cast<std::int8_t>(i - (k <= 12 ? 4 : 5));
                    continue;
                }
                const double phi = d * 3.14 / 8.0;
                const double s = i - 4, t = 12 - k;
                o.dx = static_cast<std::int8_t>(std::floor(s * std::cos(phi) - t * std::sin(phi)));
                o.dy = static_cast<std::int8_t>(std::floor(s * std::sin(phi) + t * std::cos(phi)));
            }
        }
    }
    return tables;
}

}  // namespace

const SignatureOffsets &RidgeSampleOffsets(int directionClass) {
    static const std::array<SignatureOffsets, kDirectionClasses> tables = BuildOffsets();
    return tables[static_cast<unsigned>(directionClass) % kDirectionClasses];
}

}  // namespace tavrin
