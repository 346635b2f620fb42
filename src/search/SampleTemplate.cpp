/*
 * Turns a raw image or an already encoded template into a SampleTemplate, and reads data back out
 * of one. Both ways in meet at the same two steps: the buffer is cut to the length its own header
 * gives, then checked for whether the matcher can use it. The output is written only after that
 * check, so a failed call leaves the caller's sample as it was. Nothing is shared between calls;
 * the extractor state lives on the stack of the call that uses it.
 */
#include "search/SampleTemplate.h"

#include <algorithm>
#include <span>

#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "match/DecodeForMatching.h"
#include "quality/RateImageQuality.h"
#include "template/CCVector.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"

namespace tavrin::search {

namespace {

constexpr std::int32_t kExtractionCapacity = 600;  // the 600-byte layout: up to 128 minutiae

// Finger quality byte of each standard record.
constexpr std::size_t kQualityOffsetType0 = 28;
constexpr std::size_t kQualityOffsetType1 = 26;

// A template the matcher can compare: enough minutiae, not the compact layout.
SampleResult Usable(const std::vector<std::uint8_t> &feature) {
    // Tested before the count, so a compact template with too few minutiae is reported as
    // kTemplate, not kNoFinger.
    if (feature[kOffCapacity] == kCapacityCompact) return SampleResult::kTemplate;
    return feature[kOffCount] < kLeastMatchableMinutiae ? SampleResult::kNoFinger : SampleResult::kOk;
}

}  // namespace

SampleResult SampleFromImage(const std::uint8_t *pixels, int width, int height, bool rate, SampleTemplate &out) {
    if (!pixels || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return SampleResult::kArgument;
    ExtractorState state;
    if (ConfigureExtractor(state, width, height, 500, kExtractionCapacity) != kConfigureOk)
        return SampleResult::kArgument;
    std::vector<std::uint8_t> buffer(kExtractionCapacity, 0);
    std::int32_t length = 0;
    const std::int32_t r = RunExtraction(state, pixels, buffer.data(), &length);
    // Released before the result is looked at, so that a failed extraction gives its state back
    // too.
    ReleaseExtractor(state);
    if (r != kExtractOk) return SampleResult::kNoFinger;
    // The minimum keeps resize from growing the buffer when the header gives more than it holds.
    buffer.resize(std::min(TemplateLength(buffer.data()), buffer.size()));
    const SampleResult usable = Usable(buffer);
    // The caller passed an image, not a template, so a layout the matcher cannot use is reported
    // as kNoFinger.
    if (usable != SampleResult::kOk) return usable == SampleResult::kTemplate ? SampleResult::kNoFinger : usable;
    out.feature = std::move(buffer);
    // Reads out.feature because buffer has just been moved from.
    out.quality = rate ? RateImageQuality(width, height, pixels, out.feature.data()) : -1;
    out.width = width;
    out.height = height;
    return SampleResult::kOk;
}

SampleResult SampleFromTemplate(std::uint32_t type, const std::uint8_t *data, std::size_t size, int quality,
                                SampleTemplate &out) {
    if (!data || size == 0 || quality < -1 || quality > 99) return SampleResult::kArgument;
    std::vector<std::uint8_t> feature;
    const std::span<const std::uint8_t> bytes(data, size);
    if (type == 0 || type == 1) {
        feature.assign(kMaxImportedTemplateBytes, 0);
        const int r = type == 0 ? ReadRecordType0(bytes, feature) : ReadRecordType1(bytes, feature);
        if (r != kRecordOk) return SampleResult::kTemplate;
        if (quality < 0) {
            const std::size_t at = type == 0 ? kQualityOffsetType0 : kQualityOffsetType1;
            // A quality byte of 255 becomes 99, which keeps the result inside the range accepted
            // for the argument.
            quality = std::min<int>(data[at], 99);  // the reader has checked the header is there
        }
    } else if (type == 2 || type == 3) {
        // CheckTemplate returns null when it accepts the data; any other pointer means rejection.
        if (CheckTemplate(data, size) != nullptr) return SampleResult::kTemplate;
        feature.assign(data, data + size);
    } else {
        return SampleResult::kArgument;
    }
    feature.resize(std::min(TemplateLength(feature.data()), feature.size()));
    const SampleResult usable = Usable(feature);
    if (usable != SampleResult::kOk) return usable;
    out.feature = std::move(feature);
    out.quality = quality;
    // The header holds half sizes, so the result is always even and can reach 131070.
    out.width = 2 * ReadU16LE(&out.feature[kOffHalfWidth]);
    out.height = 2 * ReadU16LE(&out.feature[kOffHalfHeight]);
    return SampleResult::kOk;
}

std::vector<std::uint8_t> ExchangeRecord(const SampleTemplate &sample, int fingerPosition) {
    RecordView view;
    // An unknown quality of -1 is written as 0.
    view.quality = static_cast<std::uint8_t>(std::clamp(sample.quality, 0, 99));
    view.fingerPosition = static_cast<std::uint8_t>(fingerPosition);
    view.impression = 0;  // flat impressions
    // Without the clamp, a width above 65535 would wrap in the 16-bit field.
    view.width = static_cast<std::uint16_t>(std::clamp(sample.width, 0, 65535));
    view.height = static_cast<std::uint16_t>(std::clamp(sample.height, 0, 65535));
    std::vector<std::uint8_t> record(kMaxRecordType1Bytes, 0);
    record.resize(WriteRecordType1(view, sample.feature, record));
    return record;
}

bool ReadCCVector(const std::vector<std::uint8_t> &feature, std::int8_t out[48]) {
    // The size test comes first because the flag and capacity reads need a whole header.
    if (feature.size() < static_cast<std::size_t>(kHeaderSize) || !(feature[kOffFlags] & kFlagCCVector) ||
        feature[kOffCapacity] == kCapacityCompact)
        return false;
    // The vector's position depends on the minutia count, so its end is checked against the real
    // size before out is touched.
    const std::size_t at = static_cast<std::size_t>(CCVectorOffset(feature[kOffCount]));
    if (at + kCCVectorBytes > feature.size()) return false;
    for (int r = 0; r < kCCVectorBytes; ++r) out[r] = static_cast<std::int8_t>(DecodeSignMagnitude(feature[at + r]));
    return true;
}

}  // namespace tavrin::search
