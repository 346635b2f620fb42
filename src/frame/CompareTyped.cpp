#include "frame/CompareTyped.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "match/CompareTemplates.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"

namespace tavrin {

namespace {

// Working copies hold the largest template any header can describe (255 minutiae and a
// vector), so no count byte can make the matcher read past them.
constexpr std::size_t kWorkingCopyBytes = kMaxTemplateBytes;
// Most bytes of a FeatureTemplate taken into a working copy.
constexpr std::size_t kCopiedTemplateBytes = 1024;

// Brings a template of the given type into FeatureTemplate form. A template that cannot be
// converted leaves the copy cleared, with no minutiae, which the matcher refuses. A
// FeatureTemplate is copied as given, whatever its capacity code, count or flags, just as
// the matcher exports take it; only one whose copied bytes do not hold the minutiae its
// count announces is left out, since the matcher reads those (and nothing else).
void ToFeatureTemplate(std::uint32_t type, const TemplateEntry &entry, std::vector<std::uint8_t> &copy) {
    copy.assign(kWorkingCopyBytes, 0);
    if (!entry.Data || entry.Size == 0) return;
    const std::span<const std::uint8_t> bytes(entry.Data, entry.Size);
    switch (type) {
        case TAVRIN_TEMPLATE_ANSI:
            ReadRecordType0(bytes, copy);
            break;
        case TAVRIN_TEMPLATE_ISO:
            ReadRecordType1(bytes, copy);
            break;
        default: {
            const std::size_t copied = std::min<std::size_t>(entry.Size, kCopiedTemplateBytes);
            if (copied < static_cast<std::size_t>(kHeaderSize)) break;
            const std::size_t minutiaeEnd = static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * entry.Data[kOffCount]);
            if (copied < minutiaeEnd) break;
            std::memcpy(copy.data(), entry.Data, copied);
            break;
        }
    }
}

}  // namespace

std::uint32_t CompareTyped(ThresholdBlock &thresholds, std::uint32_t type1, const TemplateEntry &template1,
                           std::uint32_t type2, const TemplateEntry &template2, std::uint32_t level,
                           std::uint32_t *scoreOut, std::uint32_t *secondOut) {
    std::vector<std::uint8_t> first, second;
    ToFeatureTemplate(type1, template1, first);
    ToFeatureTemplate(type2, template2, second);
    const std::int32_t threshold = thresholds.securityThresholds[level - 1];

    int score = 0, pairs = 0;
    int r = CompareTemplates(first.data(), second.data(), score, pairs);
    thresholds.lastScore = score;
    thresholds.lastPairCount = pairs;
    bool match = r == kCompareOk && score > threshold;
    // No anchor, or a score below the level: try again with the roles swapped.
    if (!match && (r == kCompareNoAnchor || r == kCompareOk)) {
        r = CompareTemplates(second.data(), first.data(), score, pairs);
        thresholds.lastScore = score;
        thresholds.lastPairCount = pairs;
        match = r == kCompareOk && score > threshold;
    }
    if (scoreOut) *scoreOut = static_cast<std::uint32_t>(thresholds.lastScore);
    if (secondOut) *secondOut = static_cast<std::uint32_t>(thresholds.lastPairCount);
    return match ? TAVRIN_OK : TAVRIN_ERR_NO_MATCH;
}

}  // namespace tavrin
