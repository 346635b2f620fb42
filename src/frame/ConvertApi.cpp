// Tavrin_ConvertTemplate: a template of any of the four template types in another, through
// the readers and writers of the standard records.
#include <cstring>
#include <span>
#include <vector>

#include "frame/Abi.h"
#include "frame/ScanContext.h"
#include "tavrin.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"

using namespace tavrin;

namespace {

// The two remaining types both count as FeatureTemplate form, so converting between them comes
// down to a checked copy.
bool IsRecord(std::uint32_t type) { return type == TAVRIN_TEMPLATE_ANSI || type == TAVRIN_TEMPLATE_ISO; }

// The header values a written record states, from the caller or from the source.
bool ViewFor(const RecordInfo *info, std::uint32_t fromType, std::span<const std::uint8_t> source,
             const std::vector<std::uint8_t> &feature, RecordView &view) {
    // Ranges are tested before the values are narrowed to 16 and 8 bits, since a width of 65536
    // would otherwise turn into 0. A given structure replaces the source's header values
    // completely.
    if (info) {
        if (info->Width < 1 || info->Width > 0xFFFF || info->Height < 1 || info->Height > 0xFFFF ||
            info->FingerPosition > 0xFF || info->Impression > 0xFF || info->Quality > 0xFF)
            return false;
        view.width = static_cast<std::uint16_t>(info->Width);
        view.height = static_cast<std::uint16_t>(info->Height);
        view.fingerPosition = static_cast<std::uint8_t>(info->FingerPosition);
        view.impression = static_cast<std::uint8_t>(info->Impression);
        view.quality = static_cast<std::uint8_t>(info->Quality);
        return true;
    }
    if (IsRecord(fromType)) return ReadRecordView(static_cast<int>(fromType), source, view);
    // A FeatureTemplate knows only half its image's sizes.
    view = RecordView{};
    // A stored half width of 150 gives 300. Finger position, impression and quality keep the
    // defaults of RecordView.
    view.width = static_cast<std::uint16_t>(2 * ReadU16LE(feature.data() + kOffHalfWidth));
    view.height = static_cast<std::uint16_t>(2 * ReadU16LE(feature.data() + kOffHalfHeight));
    return true;
}

// Works in two steps with FeatureTemplate form in the middle: the source is read or copied into
// it, then copied out or written as a record. The size is set as soon as the output length is
// known, so it is also valid when the capacity turns out too small.
std::uint32_t Convert(std::uint32_t fromType, const TemplateEntry &in, std::uint32_t toType, const RecordInfo *info,
                      std::uint8_t *out, std::uint32_t capacity, std::uint32_t &size) {
    if (!in.Data || in.Size == 0) return TAVRIN_ERR_BAD_ARGUMENT;
    const std::span<const std::uint8_t> source(in.Data, in.Size);

    // The template in FeatureTemplate form, with room for any count its header may state.
    std::vector<std::uint8_t> feature(kMaxTemplateBytes, 0);
    std::size_t featureLength = 0;
    if (IsRecord(fromType)) {
        const int r = fromType == TAVRIN_TEMPLATE_ANSI ? ReadRecordType0(source, feature) : ReadRecordType1(source, feature);
        if (r != kRecordOk) return TAVRIN_ERR_BAD_ARGUMENT;
    } else {
        // A null result from CheckTemplate means the template was accepted.
        if (CheckTemplate(in.Data, in.Size) != nullptr) return TAVRIN_ERR_BAD_ARGUMENT;
        std::memcpy(feature.data(), in.Data, in.Size < feature.size() ? in.Size : feature.size());
    }
    // The length comes from the copied template itself and not from in.Size, so extra bytes after
    // the template are not carried into the output.
    featureLength = TemplateLength(feature.data());

    if (!IsRecord(toType)) {
        size = static_cast<std::uint32_t>(featureLength);
        if (capacity < featureLength) return TAVRIN_ERR_BAD_ARGUMENT;
        std::memcpy(out, feature.data(), featureLength);
        return TAVRIN_OK;
    }
    RecordView view;
    if (!ViewFor(info, fromType, source, feature, view)) return TAVRIN_ERR_BAD_ARGUMENT;
    // The record is built in a local buffer, so the caller's memory is touched only once the
    // length is known to fit.
    std::vector<std::uint8_t> record(kMaxRecordType1Bytes, 0);
    const std::span<const std::uint8_t> t(feature.data(), featureLength);
    const std::size_t n = toType == TAVRIN_TEMPLATE_ANSI ? WriteRecordType0(view, t, record) : WriteRecordType1(view, t, record);
    // A writer returns 0 when it cannot produce the record; size then stays 0 as well.
    if (n == 0) return TAVRIN_ERR_BAD_ARGUMENT;
    size = static_cast<std::uint32_t>(n);
    if (capacity < n) return TAVRIN_ERR_BAD_ARGUMENT;
    std::memcpy(out, record.data(), n);
    return TAVRIN_OK;
}

}  // namespace

extern "C" {

TAVRIN_API uint32_t Tavrin_ConvertTemplate(TAVRIN_HANDLE h, uint32_t fromType, const TemplateEntry *in,
                                           uint32_t toType, const RecordInfo *info, uint8_t *out,
                                           uint32_t capacity, uint32_t *sizeOut) {
    if (!ContextFromHandle(h)) return TAVRIN_ERR_NULL_HANDLE;
    if (fromType > 3 || toType > 3) return Report(TAVRIN_ERR_TEMPLATE_TYPE);
    if (!in || !out || !sizeOut) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    TAVRIN_GUARDED_BEGIN
    std::uint32_t size = 0;
    const std::uint32_t r = Convert(fromType, *in, toType, info, out, capacity, size);
    // A nonzero size with an error tells the caller how much room is needed: a 200-byte result
    // with a capacity of 100 returns the bad-argument code and stores 200. Failures before the
    // length is known leave *sizeOut unchanged.
    if (size != 0) *sizeOut = size;
    return Report(r);
    TAVRIN_GUARDED_END_TAVRIN
}

}  // extern "C"
