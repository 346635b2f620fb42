// The two standard finger-minutiae records the library hands out and accepts beside its own
// FeatureTemplate: type 0, the ANSI INCITS 378-2004 record, and type 1, the ISO/IEC
// 19794-2:2005 record. Both are big-endian, one finger view, six bytes per minutia; the
// type-1 record carries the CC vector and the exchange-header bytes in two extended-data
// blocks of our own. Writers turn a FeatureTemplate into a record, readers a record back into
// a FeatureTemplate of the imported layout (capacity code 130).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "template/FeatureTemplate.h"

namespace tavrin {

// CBEFF product owner written at offset 10 of a type-0 record: our own fixed code ("TV").
constexpr std::uint16_t kCbeffProductOwner = 0x5456;
// Resolution written in both records: 197 pixels per centimetre (500 dpi).
constexpr std::uint16_t kRecordResolution = 197;

constexpr int kRecordMinutiaBytes = 6;
constexpr int kRecordType0Header = 30;  // general header and finger view header
constexpr int kRecordType1Header = 28;

// Extended-data blocks of our own: type code, data length.
constexpr std::uint16_t kBlockCCVector = 0x0324;
constexpr std::uint16_t kBlockCCVectorData = 48;
constexpr std::uint16_t kBlockExchangeHeader = 0x0323;
constexpr std::uint16_t kBlockExchangeHeaderData = 16;
constexpr int kBlockHead = 4;  // type code and data length

// Readers keep at most this many minutiae (the nearest to their centroid).
constexpr int kImportKeepType0 = 130;
constexpr int kImportKeepType1 = 120;
// Largest template a reader writes: header, 130 minutiae, CC vector.
constexpr int kMaxImportedTemplateBytes = kHeaderSize + kMinutiaBytes * kImportKeepType0 + kCCVectorBytes;

// Largest records a writer produces (a count byte of 255, both blocks for type 1).
constexpr int kMaxRecordType0Bytes = kRecordType0Header + kRecordMinutiaBytes * 255 + 2;
constexpr int kMaxRecordType1Bytes = kRecordType1Header + kRecordMinutiaBytes * 255 + 2 +
                                     kBlockHead + kBlockCCVectorData + kBlockHead + kBlockExchangeHeaderData;

// Reader results.
enum RecordResult : int {
    kRecordOk = 0,
    kRecordNotMinutiae = 4,  // no "FMR", no minutiae, or fewer bytes than the record declares
    kRecordOutOfRange = 5,   // a minutia outside the record's image or an angle out of range
};

// What the writers put into the header besides the template.
struct RecordView {
    std::uint8_t quality = 0;         // image quality rating 0..99
    std::uint8_t fingerPosition = 0;
    std::uint8_t impression = 0;      // 1 for a rolled image, 0 otherwise
    std::uint16_t width = 0;          // image size in pixels
    std::uint16_t height = 0;
};

// Record lengths for a template: type 0 32 + 6n; type 1 30 + 6n, plus 52 when the template
// carries a CC vector (flag 0x04), plus 20 when it carries exchange-header bytes (flag 0x02).
std::size_t RecordLengthType0(const std::uint8_t *featureTemplate);
std::size_t RecordLengthType1(const std::uint8_t *featureTemplate);

// Write the record of a template into record and return its length. Nothing is written and 0
// is returned when the template is shorter than its count and flags imply, or record cannot
// hold the result. X = x + ceil(width/2), Y = y + ceil(height/2); the direction's sense of
// rotation is reversed (r = (128 - d) mod 128), written as floor(r*180/128) in 2-degree
// units (type 0) or 2r in 360/256-degree units (type 1); both read back to d exactly.
std::size_t WriteRecordType0(const RecordView &view, std::span<const std::uint8_t> featureTemplate,
                             std::span<std::uint8_t> record);
std::size_t WriteRecordType1(const RecordView &view, std::span<const std::uint8_t> featureTemplate,
                             std::span<std::uint8_t> record);

// Read a record of record.size() bytes into featureTemplate, which is cleared and written
// only on success: the count, ceil(x size/2) and ceil(y size/2) as the half sizes, capacity
// code 130, the minutiae by x descending then y ascending, and the CC vector and exchange
// header from their blocks. Of more than 130 minutiae, the 130 (type 0) or 120 (type 1)
// nearest their centroid are kept. Nothing past record.size() is read; a record shorter than
// its minutiae and extended-data length declare is refused (4), and so is a featureTemplate
// too small for the result (kMaxImportedTemplateBytes always suffices). A minutia outside
// the record's image, or further than 511 pixels from its centre (which the internal record
// cannot hold), is refused (5).
int ReadRecordType0(std::span<const std::uint8_t> record, std::span<std::uint8_t> featureTemplate);
int ReadRecordType1(std::span<const std::uint8_t> record, std::span<std::uint8_t> featureTemplate);

// The header values of a record of type 0 or 1 (image size, finger position, impression and
// quality), read without judging the minutiae; false when the record is shorter than its
// header or does not start with "FMR".
bool ReadRecordView(int type, std::span<const std::uint8_t> record, RecordView &view);

}  // namespace tavrin
