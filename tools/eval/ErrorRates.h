// Error rates of a verification test and the ranks of an identification test, from integer
// comparison scores. A comparison is a match at threshold t when its score is strictly
// above t, as the library decides at a security level:
//   FMR(t)  = impostor scores > t  / impostor comparisons
//   FNMR(t) = genuine scores <= t  / genuine comparisons
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin::eval {

class ErrorRates {
public:
    ErrorRates(std::vector<int> genuine, std::vector<int> impostor);

    std::size_t genuineCount() const { return genuine_.size(); }
    std::size_t impostorCount() const { return impostor_.size(); }
    // Counts behind the rates at threshold t.
    std::size_t FalseMatches(int t) const;     // impostor scores > t
    std::size_t FalseNonMatches(int t) const;  // genuine scores <= t
    // NaN when there is no comparison of that kind.
    double Fmr(int t) const;
    double Fnmr(int t) const;

    // The thresholds at which a rate can change: -1 (everything matches) and every distinct
    // score, ascending. Both rates are constant from one of them up to the next.
    const std::vector<int> &Thresholds() const { return thresholds_; }

private:
    std::vector<int> genuine_, impostor_;  // ascending
    std::vector<int> thresholds_;
};

// Equal error rate, defined as in the FVC reports: FNMR(t) - FMR(t) never decreases with t;
// t1 is the largest threshold with FNMR(t1) <= FMR(t1) and t2 the smallest with
// FNMR(t2) >= FMR(t2) (t1 = t2's neighbour, or both bound a run where the rates are equal).
// When FNMR(t1) + FMR(t1) <= FNMR(t2) + FMR(t2) the EER lies in [FNMR(t1), FMR(t1)], otherwise
// in [FMR(t2), FNMR(t2)]; the EER is the middle of that interval. NaN without genuine or
// without impostor comparisons.
struct EqualErrorRate {
    double eer = 0, low = 0, high = 0;
    int t1 = 0, t2 = 0;
};
EqualErrorRate ComputeEqualErrorRate(const ErrorRates &rates);

// The lowest FNMR among the thresholds whose FMR is at most 1/denominator (denominator 100 for
// 1 %, 1000 for 0.1 %, 10000 for 0.01 %), compared in integers: false matches * denominator
// <= impostor comparisons. Since FNMR grows with t and FMR falls, this is the FNMR at the
// smallest such threshold. An FMR of 0 always qualifies (at the highest impostor score), so
// with few impostor comparisons a small target just means "no false match".
struct OperatingPoint {
    int threshold = 0;
    double fmr = 0, fnmr = 0;
};
OperatingPoint FnmrAtFmr(const ErrorRates &rates, int denominator);

// One point of the DET curve per threshold of ErrorRates::Thresholds(), in that order (FMR
// falling, FNMR rising).
struct DetPoint {
    int threshold = 0;
    double fmr = 0, fnmr = 0;
};
std::vector<DetPoint> DetCurve(const ErrorRates &rates);

// Rank of a probe among the fingers: 1 + the number of other fingers whose score is at least
// the true finger's. Ties count against the probe (a true finger tied with one other is at
// rank 2), so the ranks never flatter the matcher.
int IdentificationRank(const std::vector<int> &fingerScores, std::size_t trueFinger);

// Share of probes at rank r or better, for r = 1..maxRank (index r - 1); NaN without probes.
std::vector<double> CumulativeMatchCurve(const std::vector<int> &ranks, int maxRank);

}  // namespace tavrin::eval
