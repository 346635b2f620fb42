#include "minutiae/MeasureBlockPeriods.h"

#include <algorithm>
#include <cstdlib>

namespace tavrin {
namespace {

constexpr int kDarkLimit = 230;   // a minimum brighter than this is no ridge
constexpr int kBrightLimit = 20;  // a maximum darker than this is no valley

bool IsInterior(int c, int r, int columns, int rows) { return c >= 1 && r >= 1 && c <= columns - 2 && r <= rows - 2; }

// An extreme of this kind lies fewer than 3 positions back among the last two entries.
bool RecentOfKind(const RidgeExtrema &e, std::uint8_t kind, int j) {
    for (int n = e.count - 1; n >= 0 && n >= e.count - 2; --n)
        if (e.kind[n] == kind && e.position[n] >= j - 2) return true;
    return false;
}

}  // namespace

// The list has room for 10 extremes; further ones (a signature oscillating faster than any
// ridge period the measure accepts) are ignored.
RidgeExtrema FindRidgeExtrema(const RidgeSignature &signature) {
    RidgeExtrema e;
    const auto &sig = signature.sample;
    for (int j = 1; j <= kSignatureLength - 2 && e.count < kMaxExtrema; ++j) {
        const int a = sig[j - 1], b = sig[j], c = sig[j + 1];
        if (a == b && b == c) continue;
        std::uint8_t kind = 0;
        if (b <= a && b <= c) {
            if (b <= kDarkLimit && !RecentOfKind(e, kExtremumMinimum, j)) kind = kExtremumMinimum;
        } else if (b >= a && b >= c) {
            if (b >= kBrightLimit && !RecentOfKind(e, kExtremumMaximum, j)) kind = kExtremumMaximum;
        }
        if (kind == 0) continue;
        e.position[e.count] = static_cast<std::uint8_t>(j);
        e.kind[e.count] = kind;
        ++e.count;
    }
    return e;
}

int PeriodFromExtrema(const RidgeExtrema &e) {
    for (int i = 1; i < e.count; ++i)
        if (e.kind[i] == e.kind[i - 1]) return kPeriodUnusable;
    int code = kPeriodUnusable;
    for (std::uint8_t kind : {kExtremumMinimum, kExtremumMaximum}) {
        int first = -1, last = -1, n = 0;
        for (int i = 0; i < e.count; ++i) {
            if (e.kind[i] != kind) continue;
            if (first < 0) first = e.position[i];
            last = e.position[i];
            ++n;
        }
        if (n >= 2) {
            code = 10 * (last - first) / (n - 1);
            break;
        }
    }
    if (code == kPeriodUnusable && e.count >= 2) code = 20 * (e.position[1] - e.position[0]);
    return code >= kPeriodMin && code <= kPeriodMax ? code : kPeriodUnusable;
}

int CheckExtremaRegularity(const RidgeExtrema &e, const RidgeSignature &signature, int code) {
    if (code <= 0) return code;
    const int tolerance = code <= 90 ? 2 : code <= 110 ? 3 : 4;
    const int contrastFloor = code <= 90 ? 15 : 25;
    int previousSpacing = 0;
    for (int i = 1; i < e.count; ++i) {
        const int spacing = e.position[i] - e.position[i - 1];
        if (i >= 2 && std::abs(spacing - previousSpacing) > tolerance) return kPeriodIrregular;
        if (std::abs(signature.sample[e.position[i]] - signature.sample[e.position[i - 1]]) < contrastFloor)
            return kPeriodWeak;
        previousSpacing = spacing;
    }
    return code;
}

void RejectPeriodOutliers(ConstByteMap blockClasses, Int32Map codes) {
    const int columns = codes.width, rows = codes.height;
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= columns - 2; ++c) {
            const int v = codes.at(c, r);
            if (blockClasses.at(c, r) >= kNoDirectionClass || v < 0) continue;
            int sum = 0, count = 0;
            for (int rr = std::max(1, r - 2); rr <= std::min(rows - 1, r + 2); ++rr)
                for (int cc = std::max(1, c - 2); cc <= std::min(columns - 1, c + 2); ++cc) {
                    if ((cc == c && rr == r) || codes.at(cc, rr) <= 0) continue;
                    sum += codes.at(cc, rr);
                    ++count;
                }
            if (count > 0 && std::abs(sum / count - v) > 20) codes.at(c, r) = kPeriodOutlier;
        }
    }
}

void MeasureBlockPeriods(ConstByteMap blockClasses, std::span<const RidgeSignature> signatures, Int32Map codes) {
    if (codes.empty() || blockClasses.width != codes.width || blockClasses.height != codes.height ||
        signatures.size() < codes.size())
        return;
    const int columns = codes.width, rows = codes.height;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int &code = codes.at(c, r);
            code = kPeriodNone;
            if (!IsInterior(c, r, columns, rows) || blockClasses.at(c, r) >= kNoDirectionClass) continue;
            const RidgeSignature &sig = signatures[static_cast<std::size_t>(r) * columns + c];
            const RidgeExtrema extrema = FindRidgeExtrema(sig);
            code = CheckExtremaRegularity(extrema, sig, PeriodFromExtrema(extrema));
        }
    }
    RejectPeriodOutliers(blockClasses, codes);
}

}  // namespace tavrin
