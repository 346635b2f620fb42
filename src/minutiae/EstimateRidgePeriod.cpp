#include "minutiae/EstimateRidgePeriod.h"

#include <algorithm>
#include <vector>

#include "minutiae/MeasureBlockPeriods.h"
#include "minutiae/SampleRidgeSignatures.h"

namespace tavrin {

void EstimateRidgePeriod(ConstByteMap paddedImage, ConstByteMap blockDirection, ByteMap blockRidgePeriod,
                         const PeriodFillOptions &options) {
    if (blockRidgePeriod.empty()) return;
    std::fill_n(blockRidgePeriod.data, blockRidgePeriod.size(), std::uint8_t{0});
    if (paddedImage.empty() || blockDirection.width != blockRidgePeriod.width ||
        blockDirection.height != blockRidgePeriod.height)
        return;

    std::vector<RidgeSignature> signatures(blockDirection.size());
    std::vector<std::int32_t> codes(blockDirection.size(), 0);
    Int32Map codeMap(codes.data(), blockDirection.width, blockDirection.height);

    SampleRidgeSignatures(paddedImage, blockDirection, signatures);
    MeasureBlockPeriods(blockDirection, signatures, codeMap);
    FillPeriodGaps(codeMap, options);
    for (std::size_t i = 0; i < codes.size(); ++i) blockRidgePeriod[i] = static_cast<std::uint8_t>(codes[i] & 0xFF);
}

}  // namespace tavrin
