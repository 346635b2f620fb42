/*
 * Fills one table of function pointers with the steps that follow extraction: the image rating and
 * the two record writers. Each writer packs its loose scalar arguments into a RecordView, wraps
 * template and output in spans and passes them to the exchange-record code. The table is built on
 * first use and then shared by reference.
 */
#include "frame/Finishing.h"

#include <span>

#include "quality/RateImageQuality.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"

namespace tavrin {

namespace {

RecordView ViewOf(std::uint8_t quality, std::uint8_t fingerPosition, std::uint8_t rolled, std::uint16_t width,
                  std::uint16_t height) {
    RecordView view;
    view.quality = quality;
    view.fingerPosition = fingerPosition;
    view.impression = rolled;
    view.width = width;
    view.height = height;
    return view;
}

// The extractor's output buffer holds kLockedOutputBytes; the template is complete.
void WriteType0(std::uint8_t quality, std::uint8_t fingerPosition, std::uint8_t rolled, std::uint16_t width,
                std::uint16_t height, const std::uint8_t *featureTemplate, std::uint8_t *output) {
    // The template's length is not passed in: TemplateLength derives it from the template itself,
    // so those bytes must be final before the call.
    WriteRecordType0(ViewOf(quality, fingerPosition, rolled, width, height),
                     std::span<const std::uint8_t>(featureTemplate, TemplateLength(featureTemplate)),
                     std::span<std::uint8_t>(output, kLockedOutputBytes));
}

void WriteType1(std::uint8_t quality, std::uint8_t fingerPosition, std::uint8_t rolled, std::uint16_t width,
                std::uint16_t height, const std::uint8_t *featureTemplate, std::uint8_t *output) {
    WriteRecordType1(ViewOf(quality, fingerPosition, rolled, width, height),
                     std::span<const std::uint8_t>(featureTemplate, TemplateLength(featureTemplate)),
                     std::span<std::uint8_t>(output, kLockedOutputBytes));
}

}  // namespace

const TemplateFinishing &ProcessingFinishing() {
    // A function-local static is initialised once even when several threads arrive together, so
    // callers need no lock.
    static const TemplateFinishing finishing = [] {
        TemplateFinishing f;
        f.rate = RateImageQuality;
        f.toType0 = WriteType0;
        f.toType1 = WriteType1;
        return f;
    }();
    return finishing;
}

}  // namespace tavrin
