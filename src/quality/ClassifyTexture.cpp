#include "quality/ClassifyTexture.h"

#include <cstdlib>
#include <vector>

#include "common/BoxMean.h"

namespace tavrin {

void ClassifyTexture(ConstByteMap smoothed, ByteMap classes, int brightLimit) {
    if (smoothed.empty() || classes.width != smoothed.width || classes.height != smoothed.height) return;
    constexpr int kRadius = 8;  // 17 x 17 windows
    std::vector<std::uint8_t> meanBuffer(smoothed.size()), deviationBuffer(smoothed.size());
    const ByteMap mean(meanBuffer.data(), smoothed.width, smoothed.height);
    const ByteMap deviation(deviationBuffer.data(), smoothed.width, smoothed.height);
    BoxMean(smoothed, mean, kRadius);
    for (std::size_t i = 0; i < smoothed.size(); ++i)
        deviation[i] = static_cast<std::uint8_t>(std::abs(smoothed[i] - mean[i]));
    BoxMean(deviation, kRadius);
    for (std::size_t i = 0; i < smoothed.size(); ++i) {
        const int m = mean[i], d = deviation[i];
        std::uint8_t c = kTextureRidged;
        if (m > brightLimit) {
            if (d < 8) c = kTextureBright;
            else if (d < 20) c = kTextureBrightFaint;
        } else {
            if (d < 5) c = kTextureFlat;
            else if (d < 17) c = kTextureFaint;
        }
        classes[i] = c;
    }
}

}  // namespace tavrin
