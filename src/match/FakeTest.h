// Flags two templates whose paired minutiae sit at the same image positions, as a replayed
// or copied template would.
#pragma once

#include <cstdint>

#include "match/MatchTypes.h"

namespace tavrin {

constexpr int kFakeTestPass = 0;
constexpr int kFakeTestCoincide = 107;

// Coincidence sum of the listed pairs (about 1000 when every listed pair coincides).
// The weight of a pair is 1000 / (number of listed pairs, at most 92).
int CoincidenceSum(const MatchedPairs &list, int pairCount);

// 107 when the coincidence sum of CompareTemplates(a, b) reaches 751, else 0.
int FakeTest(const std::uint8_t *a, const std::uint8_t *b);

}  // namespace tavrin
