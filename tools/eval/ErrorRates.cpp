/*
 * Keeps genuine and impostor scores sorted so that the error counts at a threshold come from
 * binary searches, and derives the summary figures from them. The constructor also builds the list
 * of thresholds at which a count can change, and the equal error rate, the operating point and the
 * DET curve walk that list instead of every possible score. Decisions between thresholds are made
 * on integer counts, and doubles appear only in the reported rates. The identification functions
 * at the end are independent of the class and work on plain score and rank lists.
 */
#include "ErrorRates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::eval {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN marks a rate without data, which a 0 would disguise as a perfect result.
double Share(std::size_t count, std::size_t total) {
    return total == 0 ? kNaN : static_cast<double>(count) / static_cast<double>(total);
}
}  // namespace

ErrorRates::ErrorRates(std::vector<int> genuine, std::vector<int> impostor)
    : genuine_(std::move(genuine)), impostor_(std::move(impostor)) {
    std::sort(genuine_.begin(), genuine_.end());
    std::sort(impostor_.begin(), impostor_.end());
    thresholds_.reserve(genuine_.size() + impostor_.size() + 1);
    thresholds_.insert(thresholds_.end(), genuine_.begin(), genuine_.end());
    thresholds_.insert(thresholds_.end(), impostor_.begin(), impostor_.end());
    std::sort(thresholds_.begin(), thresholds_.end());
    // A threshold below every score, where every comparison matches: -1 for the matcher's
    // scores (0..9999), lower only for scores below 0.
    thresholds_.insert(thresholds_.begin(), thresholds_.empty() ? -1 : std::min(-1, thresholds_.front() - 1));
    // unique removes only adjacent repeats, so the list must still be sorted here. Genuine {50,
    // 80} and impostor {10, 50} give {-1, 10, 50, 80}.
    thresholds_.erase(std::unique(thresholds_.begin(), thresholds_.end()), thresholds_.end());
}

// upper_bound finds the first score above t, so a score equal to t is not a match. For impostor
// scores {10, 50} and t = 10 the count is 1.
std::size_t ErrorRates::FalseMatches(int t) const {
    return static_cast<std::size_t>(impostor_.end() - std::upper_bound(impostor_.begin(), impostor_.end(), t));
}

std::size_t ErrorRates::FalseNonMatches(int t) const {
    return static_cast<std::size_t>(std::upper_bound(genuine_.begin(), genuine_.end(), t) - genuine_.begin());
}

double ErrorRates::Fmr(int t) const { return Share(FalseMatches(t), impostor_.size()); }
double ErrorRates::Fnmr(int t) const { return Share(FalseNonMatches(t), genuine_.size()); }

EqualErrorRate ComputeEqualErrorRate(const ErrorRates &rates) {
    EqualErrorRate out;
    if (rates.genuineCount() == 0 || rates.impostorCount() == 0) {
        out.eer = out.low = out.high = kNaN;
        return out;
    }
    // Compared as counts cross-multiplied, so that no rounding decides which side a threshold
    // lies on: FNMR <= FMR  <=>  fnm * impostors <= fm * genuines.
    const auto g = static_cast<long long>(rates.genuineCount());
    const auto i = static_cast<long long>(rates.impostorCount());
    // Both rates are scaled by genuines * impostors, so they can be compared and added directly;
    // the products are formed in 64 bits.
    auto fnmrScaled = [&](int t) { return static_cast<long long>(rates.FalseNonMatches(t)) * i; };
    auto fmrScaled = [&](int t) { return static_cast<long long>(rates.FalseMatches(t)) * g; };
    const std::vector<int> &ts = rates.Thresholds();
    // At the lowest threshold FNMR = 0, at the highest FMR = 0: both thresholds exist.
    int t1 = ts.front(), t2 = ts.back();
    // Thresholds ascend here, so the last hit is the largest; the next loop descends, so its last
    // hit is the smallest. Genuine {50, 80} and impostor {10, 50} give t1 = 10 and t2 = 50.
    for (const int t : ts)
        if (fnmrScaled(t) <= fmrScaled(t)) t1 = t;
    for (auto it = ts.rbegin(); it != ts.rend(); ++it)
        if (fnmrScaled(*it) >= fmrScaled(*it)) t2 = *it;
    out.t1 = t1;
    out.t2 = t2;
    // In the same example both sums are 2, and the tie goes to t1: low = 0, high = 0.5, so the EER
    // is 0.25.
    if (fnmrScaled(t1) + fmrScaled(t1) <= fnmrScaled(t2) + fmrScaled(t2)) {
        out.low = rates.Fnmr(t1);
        out.high = rates.Fmr(t1);
    } else {
        out.low = rates.Fmr(t2);
        out.high = rates.Fnmr(t2);
    }
    out.eer = (out.low + out.high) / 2;
    return out;
}

OperatingPoint FnmrAtFmr(const ErrorRates &rates, int denominator) {
    OperatingPoint out;
    if (rates.genuineCount() == 0 || rates.impostorCount() == 0) {
        out.fmr = out.fnmr = kNaN;
        return out;
    }
    const auto impostors = static_cast<long long>(rates.impostorCount());
    // The first threshold that qualifies is also the one with the lowest FNMR, because the list
    // ascends.
    for (const int t : rates.Thresholds()) {
        // With 250 impostor comparisons and denominator 100, two false matches pass (200 <= 250)
        // and three do not (300).
        if (static_cast<long long>(rates.FalseMatches(t)) * denominator <= impostors) {
            out.threshold = t;
            out.fmr = rates.Fmr(t);
            out.fnmr = rates.Fnmr(t);
            return out;
        }
    }
    out.threshold = rates.Thresholds().back();  // not reached: the highest threshold has FMR 0
    out.fmr = rates.Fmr(out.threshold);
    out.fnmr = rates.Fnmr(out.threshold);
    return out;
}

// If one kind of comparison is absent, its rate is NaN in every point while the other stays
// usable.
std::vector<DetPoint> DetCurve(const ErrorRates &rates) {
    std::vector<DetPoint> points;
    points.reserve(rates.Thresholds().size());
    for (const int t : rates.Thresholds()) points.push_back({t, rates.Fmr(t), rates.Fnmr(t)});
    return points;
}

// trueFinger must be a valid index into fingerScores. Scores {40, 70, 70} with true finger 1 give
// rank 2, as the tied finger 2 counts ahead.
int IdentificationRank(const std::vector<int> &fingerScores, std::size_t trueFinger) {
    const int own = fingerScores[trueFinger];
    int rank = 1;
    for (std::size_t f = 0; f < fingerScores.size(); ++f)
        if (f != trueFinger && fingerScores[f] >= own) ++rank;
    return rank;
}

// Ranks {1, 1, 3} with maxRank 3 give 2/3, 2/3 and 1. The curve is empty when maxRank is zero or
// negative.
std::vector<double> CumulativeMatchCurve(const std::vector<int> &ranks, int maxRank) {
    std::vector<double> curve(static_cast<std::size_t>(std::max(maxRank, 0)), kNaN);
    if (ranks.empty()) return curve;
    for (int r = 1; r <= maxRank; ++r) {
        const auto within = std::count_if(ranks.begin(), ranks.end(), [r](int rank) { return rank <= r; });
        curve[static_cast<std::size_t>(r - 1)] = static_cast<double>(within) / static_cast<double>(ranks.size());
    }
    return curve;
}

}  // namespace tavrin::eval
