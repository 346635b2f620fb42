// Synthetic fingerprint images for the shipped samples: a ridge pattern grown from noise by
// repeated oriented band-pass filtering along a loop-shaped orientation field (one core,
// one delta), cut to an elliptic finger area. Each impression of the master pattern is seen
// through its own small rotation, shift, elastic warp, pressure and noise.
//
//   tavrin_synth OUT.pgm [--seed N] [--impression K] [--size WxH]
//
// The same seed gives the same finger; impressions 1, 2, ... are different captures of it.
// The random draws come from a fixed generator seeded by the arguments, never from the system.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/ImageFile.h"

namespace {

// splitmix64: a small generator whose sequence is the same on every platform.
struct Random {
    std::uint64_t state;
    // The state advances by a constant and the shifts and multiplications scramble a copy of it.
    // Unsigned arithmetic wraps by definition, so overflow is part of the method.
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits divided by 2^53 fill a double's precision exactly and give a value from 0 up
    // to but not including 1.
    double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    // Box-Muller transform, using two uniform draws for one normal value. The tiny addend keeps
    // the logarithm finite when a draw is exactly 0.
    double Normal() { return std::sqrt(-2.0 * std::log(Uniform() + 1e-300)) * std::cos(6.283185307179586 * Uniform()); }
};

constexpr double kPi = 3.14159265358979323846;

struct Master {
    int width, height;
    std::vector<float> ridges;  // -1 valley .. +1 ridge
};

// The order of the random draws is part of the result: adding, removing or moving one changes the
// finger that a seed stands for.
Master GrowRidges(int width, int height, std::uint64_t seed) {
    Random rng{seed};
    // The core lies at 45 to 55 % of the width and 38 to 46 % of the height. The delta is placed
    // relative to it, to the right and below, at 76 to 92 % of the height.
    const double coreX = width * (0.45 + 0.1 * rng.Uniform()), coreY = height * (0.38 + 0.08 * rng.Uniform());
    const double deltaX = coreX + width * (0.12 + 0.1 * rng.Uniform()), deltaY = coreY + height * (0.38 + 0.08 * rng.Uniform());
    const double period = 8.5 + 1.5 * rng.Uniform();
    std::vector<float> orientation(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Halving the difference of the two angles turns the ridges by half a turn around the
            // core and by half a turn the other way around the delta. Where atan2 jumps by a full
            // turn, the orientation jumps by a half turn, which is the same ridge direction, so no
            // seam appears.
            const double a = std::atan2(y - coreY, x - coreX) - std::atan2(y - deltaY, x - deltaX);
            orientation[static_cast<std::size_t>(y) * width + x] = static_cast<float>(0.5 * a + kPi / 2);
        }
    }
    std::vector<float> image(orientation.size()), next(orientation.size());
    // About 2 % of the pixels start with noise and the rest at zero; the filter passes grow ridges
    // outward from these seeds.
    for (float &v : image) v = static_cast<float>(rng.Uniform() < 0.02 ? rng.Normal() : 0.0);
    // Band-pass kernels for 64 orientations over a half turn: along the ridge a Gaussian,
    // across it a cosine of the ridge period.
    const int r = 6, side = 2 * r + 1, kOrientations = 64;
    std::vector<float> kernels(static_cast<std::size_t>(kOrientations) * side * side);
    for (int k = 0; k < kOrientations; ++k) {
        const double t = kPi * k / kOrientations;
        const double c = std::cos(t), s = std::sin(t);
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const double along = dx * c + dy * s, across = -dx * s + dy * c;
                // The envelope falls off equally in all directions with a sigma of 4 pixels. The
                // cosine is +1 on the centre line and -1 half a period to the side, so a pixel is
                // strengthened by ridge along its orientation and weakened by ridge where a valley
                // belongs.
                kernels[(static_cast<std::size_t>(k) * side + (dy + r)) * side + (dx + r)] = static_cast<float>(
                    std::exp(-(along * along + across * across) / (2.0 * 4.0 * 4.0)) * std::cos(2.0 * kPi * across / period));
            }
        }
    }
    std::vector<int> kernelOf(orientation.size());
    for (std::size_t i = 0; i < orientation.size(); ++i) {
        // fmod keeps the sign of its argument, so negative angles are lifted into the range 0 to
        // pi before they become an index.
        double t = std::fmod(orientation[i], kPi);
        if (t < 0) t += kPi;
        // Rounding can give 64 for angles just below pi; the modulo maps that to kernel 0, since a
        // half turn is the same orientation.
        kernelOf[i] = static_cast<int>(t / kPi * kOrientations + 0.5) % kOrientations;
    }
    // Each pass reads only image and writes only next. Filtering in place would mix new values
    // into the sums of later pixels.
    for (int iteration = 0; iteration < 14; ++iteration) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float *kernel = &kernels[static_cast<std::size_t>(kernelOf[static_cast<std::size_t>(y) * width + x]) * side * side];
                double sum = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    const int yy = y + dy;
                    // Neighbours beyond the border are left out, which is the same as counting
                    // them as 0, midway between ridge and valley.
                    if (yy < 0 || yy >= height) continue;
                    for (int dx = -r; dx <= r; ++dx) {
                        const int xx = x + dx;
                        if (xx < 0 || xx >= width) continue;
                        sum += kernel[(dy + r) * side + (dx + r)] * image[static_cast<std::size_t>(yy) * width + xx];
                    }
                }
                next[static_cast<std::size_t>(y) * width + x] = static_cast<float>(sum);
            }
        }
        // The small start value avoids a division by zero should the whole filtered image be zero.
        double peak = 1e-9;
        for (float v : next) peak = std::fmax(peak, std::fabs(v));
        for (std::size_t i = 0; i < next.size(); ++i) {
            // Dividing by the peak bounds v to -2.5..2.5 whatever the kernel sums are, so the
            // strongest pixel ends near 0.99.
            const double v = 2.5 * next[i] / peak;  // gain then a soft clip keeps ridges saturated
            image[i] = static_cast<float>(std::tanh(v));
        }
    }
    return {width, height, image};
}

// Bilinear interpolation between the four surrounding pixels. Points outside the master read as
// valley, which leaves the paper grey and draws no false ridge.
double Sample(const Master &m, double x, double y) {
    if (x < 0 || y < 0 || x > m.width - 1 || y > m.height - 1) return -1.0;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // On the last column or row the neighbour is the pixel itself, so nothing is read past the
    // edge.
    const int x1 = x0 + 1 < m.width ? x0 + 1 : x0, y1 = y0 + 1 < m.height ? y0 + 1 : y0;
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int xx, int yy) { return static_cast<double>(m.ridges[static_cast<std::size_t>(yy) * m.width + xx]); };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// Impression 1 is the reference view without rotation, shift or warp, though its pressure, outline
// and noise are still drawn. The geometry draws are skipped for it, not drawn and discarded.
std::vector<std::uint8_t> Impression(const Master &m, int width, int height, std::uint64_t seed, int impression) {
    // The impression number is part of the seed, so each capture of a finger has its own start
    // state and can be made without making the earlier ones.
    Random rng{seed * 1000003ull + static_cast<std::uint64_t>(impression)};
    // The range is about 10 degrees either way; the shifts below reach 15 pixels either way.
    const double angle = (impression == 1 ? 0.0 : (rng.Uniform() - 0.5) * 0.35);
    const double shiftX = impression == 1 ? 0.0 : (rng.Uniform() - 0.5) * 30.0;
    const double shiftY = impression == 1 ? 0.0 : (rng.Uniform() - 0.5) * 30.0;
    const double warp = impression == 1 ? 0.0 : 2.0 + 2.0 * rng.Uniform();
    const double pressure = 0.8 + 0.3 * rng.Uniform();
    const double cx = width / 2.0, cy = height / 2.0;
    const double ax = width * (0.36 + 0.04 * rng.Uniform()), ay = height * (0.44 + 0.04 * rng.Uniform());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double ex = (x - cx) / ax, ey = (y - cy) / ay;
            // This is 1 at the centre of the ellipse, 0 on its rim and negative outside.
            const double inside = 1.0 - (ex * ex + ey * ey);
            double grey = 255.0;
            if (inside > 0) {
                // Image point -> master point: rotate and shift, then a smooth elastic warp.
                const double dx = x - cx - shiftX, dy = y - cy - shiftY;
                double mx = std::cos(angle) * dx + std::sin(angle) * dy + m.width / 2.0;
                double my = -std::sin(angle) * dx + std::cos(angle) * dy + m.height / 2.0;
                // The second line uses the mx already displaced here, so swapping the two changes
                // the warp. Each displacement stays within warp, at most 4 pixels.
                mx += warp * std::sin(my / 37.0);
                my += warp * std::sin(mx / 41.0);
                const double ridge = Sample(m, mx, my);
                // Ridges have full strength once inside reaches 1/6.
                const double edge = std::fmin(1.0, inside * 6.0);  // ridges fade out at the rim
                const double dark = pressure * edge * (0.5 + 0.5 * ridge);
                // At pressure 1 away from the rim, a full ridge gives 35 and a full valley 235
                // before the noise is added.
                grey = 235.0 - 200.0 * dark + 9.0 * rng.Normal();
            } else {
                grey = 250.0 + 3.0 * rng.Normal();
            }
            // Noise can push the value outside 0..255, so it is clamped before the narrowing cast,
            // which would otherwise wrap it.
            out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, grey))));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    std::string out;
    std::uint64_t seed = 1;
    int impression = 1, width = 320, height = 400;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--impression" && i + 1 < argc) impression = std::atoi(argv[++i]);
        else if (a == "--size" && i + 1 < argc) {
            // Both numbers must be read: "320" alone yields one, and a width of 0 fails the range
            // check after the loop.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) width = 0;
        } else if (out.empty()) out = a;
        else width = 0;
    }
    if (out.empty() || width < 64 || height < 64 || width > 2000 || height > 2000 || impression < 1) {
        std::fprintf(stderr, "usage: tavrin_synth OUT.pgm [--seed N] [--impression K] [--size WxH]\n");
        return 2;
    }
    // The master is 40 pixels larger on each side, and Impression maps centre to centre, so
    // shifted, turned and warped points near the rim still find ridges.
    const Master master = GrowRidges(width + 80, height + 80, seed);
    const std::vector<std::uint8_t> image = Impression(master, width, height, seed, impression);
    std::string error;
    if (!tavrin::io::WritePgm(out, image.data(), width, height, error)) {
        std::fprintf(stderr, "tavrin_synth: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
