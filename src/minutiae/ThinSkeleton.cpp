#include "minutiae/ThinSkeleton.h"

#include <cstdint>
#include <cstring>

namespace tavrin {

namespace {

constexpr int kBackground = 200;
// Iteration marks t (settled now) and 200 - t (deleted now) must stay on their side of the
// final threshold of 100. After iteration 99 the marks are folded back, settled -> 0 and
// deleted -> 200, and counting restarts at 1. Both predicates only tell "this iteration"
// from "an earlier one", so the fold changes nothing and arbitrarily thick areas still thin.
constexpr int kLastMark = 99;

struct Marks {
    int t;
    bool open(int v) const { return v < t; }                 // ridge, not settled this iteration
    bool gone(int v) const { return v > kBackground - t; }   // valley or deleted earlier
};

// Whether any of the 8 bytes at p is below t (t <= 128): lets a pass step over runs of
// valley and settled pixels. Marks made in a pass never reopen a pixel, so a run found
// closed stays closed while the pass goes through it.
inline bool AnyBelow(const std::uint8_t *p, int t) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    return ((w - kOnes * static_cast<std::uint64_t>(t)) & ~w & kHigh) != 0;
}

// One pass over the working area. Horizontal pass: left and right edges are peeled; the
// vertical pass is the same with rows and columns exchanged. Returns whether any pixel went.
template <bool kVertical>
bool ThinPass(ByteMap image, const Marks m) {
    const int w = image.width;
    const auto settled = static_cast<std::uint8_t>(m.t);
    const auto deleted = static_cast<std::uint8_t>(kBackground - m.t);
    bool any = false;
    for (int y = 8; y < image.height - 8; ++y) {
        std::uint8_t *up = image.row(y - 1);
        std::uint8_t *cur = image.row(y);
        std::uint8_t *dn = image.row(y + 1);
        for (int x = 8; x < w - 8; ++x) {
            if (x + 8 <= w - 8 && (x & 7) == 0 && !AnyBelow(cur + x, m.t)) {
                x += 7;
                continue;
            }
            if (!m.open(cur[x])) continue;
            const int ul = up[x - 1], u = up[x], ur = up[x + 1];
            const int l = cur[x - 1], r = cur[x + 1];
            const int dl = dn[x - 1], d = dn[x], dr = dn[x + 1];
            bool remove;
            if (!kVertical) {
                if (m.gone(l)) {
                    remove = m.open(r) && (m.open(ur) || m.open(u) || m.open(d) || m.open(dr)) &&
                             (m.open(u) || m.gone(ul)) && (m.open(d) || m.gone(dl));
                    if (!remove) { cur[x] = settled; continue; }
                } else {
                    remove = m.gone(r) && m.open(l) && (m.open(dl) || m.open(d) || m.open(u) || m.open(ul)) &&
                             (m.open(d) || m.gone(dr)) && (m.open(u) || m.gone(ur));
                }
            } else {
                if (m.gone(u)) {
                    remove = m.open(d) && (m.open(dr) || m.open(r) || m.open(l) || m.open(dl)) &&
                             (m.open(r) || m.gone(ur)) && (m.open(l) || m.gone(ul));
                    if (!remove) { cur[x] = settled; continue; }
                } else {
                    remove = m.gone(d) && m.open(u) && (m.open(ul) || m.open(l) || m.open(r) || m.open(ur)) &&
                             (m.open(l) || m.gone(dl)) && (m.open(r) || m.gone(dr));
                }
            }
            if (remove) {
                cur[x] = deleted;
                any = true;
            }
        }
    }
    return any;
}

}  // namespace

int ThinSkeleton(ByteMap image) {
    int iterations = 0;
    if (image.width >= 17 && image.height >= 17) {
        int t = 1;
        for (;;) {
            ++iterations;
            const Marks m{t};
            const bool horizontal = ThinPass<false>(image, m);
            const bool vertical = ThinPass<true>(image, m);
            if (!horizontal && !vertical) break;
            if (t < kLastMark) {
                ++t;
                continue;
            }
            for (int y = 8; y < image.height - 8; ++y) {
                std::uint8_t *row = image.row(y);
                for (int x = 8; x < image.width - 8; ++x) row[x] = row[x] < 100 ? 0 : kBackground;
            }
            t = 1;
        }
    }
    const std::size_t n = image.size();
    for (std::size_t i = 0; i < n; ++i) image[i] = image[i] < 100 ? 1 : 0;
    return iterations;
}

}  // namespace tavrin
