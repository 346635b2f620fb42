#include "template/ExchangeRecord.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace tavrin {

namespace {

inline void WriteU16BE(std::uint8_t *p, unsigned v) {
    p[0] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    p[1] = static_cast<std::uint8_t>(v & 0xFF);
}
inline void WriteU32BE(std::uint8_t *p, std::uint32_t v) {
    WriteU16BE(p, v >> 16);
    WriteU16BE(p + 2, v & 0xFFFF);
}
inline unsigned ReadU16BE(const std::uint8_t *p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

// The two records differ in the width of the length field (and so every later offset), in
// the CBEFF product identifier that only type 0 has, and in the angle unit.
struct RecordFormat {
    int header;        // offset of the first minutia
    int sizeOffset;    // image size in x, then y
    int keep;          // minutiae kept from a record with more than 130
    int angleRange;    // record angle units per full turn: 180 (2 degrees each) or 256
};
constexpr RecordFormat kType0{kRecordType0Header, 16, kImportKeepType0, 180};
constexpr RecordFormat kType1{kRecordType1Header, 14, kImportKeepType1, 256};

// Which extended parts of a template a record carries. A compact (code 62) template keeps
// minutiae 56 and later in its header bytes, so one with more than 56 minutiae has no
// exchange-header bytes or flags to carry (and no CC vector past 44 minutiae).
struct TemplateParts {
    int count = 0;
    int capacityCode = 0;
    bool ccVector = false;
    bool exchangeHeader = false;
    std::size_t minutiaeEnd = 0;  // bytes of the template up to the last minutia
    std::size_t bytes = 0;        // and up to the end of the CC vector when there is one
};

TemplateParts PartsOf(const std::uint8_t *t) {
    TemplateParts p;
    p.count = t[kOffCount];
    p.capacityCode = t[kOffCapacity];
    const bool compact = p.capacityCode == kCapacityCompact;
    const std::uint8_t flags = (!compact || p.count <= 56) ? t[kOffFlags] : 0;
    p.ccVector = (flags & kFlagCCVector) && (!compact || p.count <= 44);
    p.exchangeHeader = (flags & kFlagExchangeHeader) != 0;
    p.minutiaeEnd = static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * p.count);
    if (compact && p.minutiaeEnd > 256) p.minutiaeEnd = 256;
    p.bytes = p.minutiaeEnd + (p.ccVector ? kCCVectorBytes : 0);
    return p;
}

std::size_t Type1Length(const TemplateParts &p) {
    return static_cast<std::size_t>(kRecordType1Header + kRecordMinutiaBytes * p.count + 2) +
           (p.ccVector ? kBlockHead + kBlockCCVectorData : 0) +
           (p.exchangeHeader ? kBlockHead + kBlockExchangeHeaderData : 0);
}

// Internal direction d (0..127, from +x towards +y) to a record angle: the record turns the
// other way, r = (128 - d) mod 128, scaled down to the record's units (exact for type 1).
int RecordAngle(int direction, const RecordFormat &f) {
    const int r = (128 - direction) & 127;
    return r * f.angleRange / 128;
}

void WriteHeaderAndMinutiae(const RecordView &view, const std::uint8_t *t, const TemplateParts &parts,
                            const RecordFormat &f, std::uint8_t *record) {
    std::memcpy(record, "FMR\0 20\0", 8);
    std::uint8_t *p = record + f.sizeOffset;
    WriteU16BE(p, view.width);
    WriteU16BE(p + 2, view.height);
    WriteU16BE(p + 4, kRecordResolution);
    WriteU16BE(p + 6, kRecordResolution);
    p[8] = 1;  // one finger view; p[9] reserved
    p[10] = view.fingerPosition;
    p[11] = view.impression;  // view number 0 in the high nibble, impression type below
    p[12] = view.quality;
    p[13] = static_cast<std::uint8_t>(parts.count);
    const int halfX = (view.width + 1) / 2;
    const int halfY = (view.height + 1) / 2;
    for (int i = 0; i < parts.count; ++i) {
        const Minutia m = DecodeMinutia(t + MinutiaOffset(i, parts.capacityCode));
        // X and Y are 14-bit fields; a coordinate outside them keeps its low bits.
        const int X = (m.x + halfX) & 0x3FFF;
        const int Y = (m.y + halfY) & 0x3FFF;
        std::uint8_t *out = record + f.header + kRecordMinutiaBytes * i;
        out[0] = static_cast<std::uint8_t>((m.type == kRidgeEnding ? 0x40 : 0x80) | (X >> 8));
        out[1] = static_cast<std::uint8_t>(X & 0xFF);
        out[2] = static_cast<std::uint8_t>(Y >> 8);
        out[3] = static_cast<std::uint8_t>(Y & 0xFF);
        out[4] = static_cast<std::uint8_t>(RecordAngle(m.direction, f));
        out[5] = 0;  // minutia quality
    }
}

}  // namespace

std::size_t RecordLengthType0(const std::uint8_t *featureTemplate) {
    return static_cast<std::size_t>(kRecordType0Header + kRecordMinutiaBytes * featureTemplate[kOffCount] + 2);
}

std::size_t RecordLengthType1(const std::uint8_t *featureTemplate) { return Type1Length(PartsOf(featureTemplate)); }

std::size_t WriteRecordType0(const RecordView &view, std::span<const std::uint8_t> featureTemplate,
                             std::span<std::uint8_t> record) {
    if (featureTemplate.size() < static_cast<std::size_t>(kHeaderSize) || !LayoutHoldsCount(featureTemplate.data())) return 0;
    const TemplateParts parts = PartsOf(featureTemplate.data());
    const std::size_t length = RecordLengthType0(featureTemplate.data());
    if (featureTemplate.size() < parts.minutiaeEnd || record.size() < length) return 0;
    std::uint8_t *r = record.data();
    std::memset(r, 0, length);
    WriteHeaderAndMinutiae(view, featureTemplate.data(), parts, kType0, r);
    WriteU16BE(r + 8, static_cast<unsigned>(length));
    WriteU16BE(r + 10, kCbeffProductOwner);
    // Product type, capture equipment and the extended data length stay 0.
    return length;
}

std::size_t WriteRecordType1(const RecordView &view, std::span<const std::uint8_t> featureTemplate,
                             std::span<std::uint8_t> record) {
    if (featureTemplate.size() < static_cast<std::size_t>(kHeaderSize) || !LayoutHoldsCount(featureTemplate.data())) return 0;
    const std::uint8_t *t = featureTemplate.data();
    const TemplateParts parts = PartsOf(t);
    const std::size_t length = Type1Length(parts);
    if (featureTemplate.size() < parts.bytes || record.size() < length) return 0;
    std::uint8_t *r = record.data();
    std::memset(r, 0, length);
    WriteHeaderAndMinutiae(view, t, parts, kType1, r);
    WriteU32BE(r + 8, static_cast<std::uint32_t>(length));

    const std::size_t extStart = static_cast<std::size_t>(kRecordType1Header + kRecordMinutiaBytes * parts.count);
    std::uint8_t *block = r + extStart + 2;
    if (parts.ccVector) {
        WriteU16BE(block, kBlockCCVector);
        WriteU16BE(block + 2, kBlockCCVectorData);
        std::memcpy(block + kBlockHead, t + CCVectorOffset(parts.count), kCCVectorBytes);
        block += kBlockHead + kBlockCCVectorData;
    }
    if (parts.exchangeHeader) {
        WriteU16BE(block, kBlockExchangeHeader);
        WriteU16BE(block + 2, kBlockExchangeHeaderData);
        std::memcpy(block + kBlockHead, t + kOffReferenceX, 9);  // bytes 4..12
        std::memcpy(block + kBlockHead + 9, t + kOffSpare21, 7);  // bytes 21..27
        block += kBlockHead + kBlockExchangeHeaderData;
    }
    WriteU16BE(r + extStart, static_cast<unsigned>(block - (r + extStart + 2)));
    return length;
}

namespace {

// Shell sort with gaps n/2, n/4, ..., 1: an element moves down while the key one gap
// earlier is strictly greater.
void ShellSortByKey(Minutia *m, long long *key, int n) {
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            for (int j = i; j >= gap && key[j - gap] > key[j]; j -= gap) {
                std::swap(key[j - gap], key[j]);
                std::swap(m[j - gap], m[j]);
            }
        }
    }
}

int ReadRecord(const RecordFormat &f, std::span<const std::uint8_t> record, std::span<std::uint8_t> out) {
    const std::uint8_t *r = record.data();
    const std::size_t size = record.size();
    if (size < 3 || std::memcmp(r, "FMR", 3) != 0) return kRecordNotMinutiae;
    if (size < static_cast<std::size_t>(f.header)) return kRecordNotMinutiae;
    const int xSize = static_cast<int>(ReadU16BE(r + f.sizeOffset));
    const int ySize = static_cast<int>(ReadU16BE(r + f.sizeOffset + 2));
    const int halfX = (xSize + 1) / 2;
    const int halfY = (ySize + 1) / 2;
    const int n = r[f.header - 1];
    if (n == 0) return kRecordNotMinutiae;

    // Everything the record declares must be there: the minutiae, the extended data length
    // and the extended data it announces.
    const std::size_t extLengthAt = static_cast<std::size_t>(f.header + kRecordMinutiaBytes * n);
    if (size < extLengthAt + 2) return kRecordNotMinutiae;
    const std::size_t extLength = ReadU16BE(r + extLengthAt);
    const std::size_t extEnd = extLengthAt + 2 + extLength;
    if (size < extEnd) return kRecordNotMinutiae;

    std::array<Minutia, 255> minutiae;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t *p = r + f.header + kRecordMinutiaBytes * i;
        const int t = p[0] >> 6;
        Minutia m;
        m.type = (t == 1 || t == 3) ? kRidgeEnding : kBifurcation;
        m.x = (((p[0] & 0x3F) << 8) | p[1]) - halfX;
        m.y = (((p[2] & 0x3F) << 8) | p[3]) - halfY;
        int rot = f.angleRange - p[4];
        if (rot < 0) rot += f.angleRange;
        else if (rot >= f.angleRange) rot -= f.angleRange;
        m.direction = rot * 128 / f.angleRange;
        if (m.x >= halfX || -m.x >= halfX || m.y >= halfY || -m.y >= halfY || m.direction >= 128)
            return kRecordOutOfRange;
        // The internal record stores magnitudes below 512 only; a minutia further from the
        // centre of a larger image cannot be represented and is refused rather than wrapped.
        if (m.x >= 512 || m.x <= -512 || m.y >= 512 || m.y <= -512) return kRecordOutOfRange;
        minutiae[static_cast<std::size_t>(i)] = m;
    }

    int count = n;
    if (n > kImportKeepType0) {
        long long sumX = 0, sumY = 0;
        for (int i = 0; i < n; ++i) {
            sumX += minutiae[static_cast<std::size_t>(i)].x;
            sumY += minutiae[static_cast<std::size_t>(i)].y;
        }
        const long long meanX = sumX / n, meanY = sumY / n;
        std::array<long long, 255> key;
        for (int i = 0; i < n; ++i) {
            const long long dx = minutiae[static_cast<std::size_t>(i)].x - meanX;
            const long long dy = minutiae[static_cast<std::size_t>(i)].y - meanY;
            key[static_cast<std::size_t>(i)] = dx * dx + dy * dy;
        }
        ShellSortByKey(minutiae.data(), key.data(), n);
        count = f.keep;
    }
    // Exchange sort: x descending, then y ascending.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            Minutia &a = minutiae[static_cast<std::size_t>(i)];
            Minutia &b = minutiae[static_cast<std::size_t>(j)];
            if (a.x < b.x || (a.x == b.x && a.y > b.y)) std::swap(a, b);
        }
    }

    // Extended data: our CC block, then our exchange-header block, each recognised only at
    // its place; a block that does not fit in the announced extended data ends the reading.
    const std::uint8_t *ccVector = nullptr;
    const std::uint8_t *exchangeHeader = nullptr;
    std::size_t pos = extLengthAt + 2;
    if (extLength > 0) {
        if (extEnd - pos >= static_cast<std::size_t>(kBlockHead) && ReadU16BE(r + pos) == kBlockCCVector) {
            const std::size_t dataLength = ReadU16BE(r + pos + 2);
            if (dataLength == kBlockCCVectorData && extEnd - pos >= kBlockHead + dataLength) {
                ccVector = r + pos + kBlockHead;
                pos += kBlockHead + dataLength;
            } else {
                pos = extEnd;
            }
        }
        if (extEnd - pos >= static_cast<std::size_t>(kBlockHead) && ReadU16BE(r + pos) == kBlockExchangeHeader &&
            ReadU16BE(r + pos + 2) == kBlockExchangeHeaderData &&
            extEnd - pos >= static_cast<std::size_t>(kBlockHead + kBlockExchangeHeaderData)) {
            exchangeHeader = r + pos + kBlockHead;
        }
    }

    const std::size_t need = static_cast<std::size_t>(CCVectorOffset(count)) + (ccVector ? kCCVectorBytes : 0);
    if (out.size() < need) return kRecordNotMinutiae;
    std::uint8_t *t = out.data();
    std::memset(t, 0, out.size());
    t[kOffCount] = static_cast<std::uint8_t>(count);
    WriteU16LE(t + kOffHalfWidth, static_cast<std::uint16_t>(halfX));
    WriteU16LE(t + kOffHalfHeight, static_cast<std::uint16_t>(halfY));
    t[kOffCapacity] = kCapacityImported;
    for (int i = 0; i < count; ++i)
        EncodeMinutia(minutiae[static_cast<std::size_t>(i)], t + CCVectorOffset(i));
    if (ccVector) {
        std::memcpy(t + CCVectorOffset(count), ccVector, kCCVectorBytes);
        t[kOffFlags] |= kFlagCCVector;
    }
    if (exchangeHeader) {
        std::memcpy(t + kOffReferenceX, exchangeHeader, 9);
        std::memcpy(t + kOffSpare21, exchangeHeader + 9, 7);
        t[kOffFlags] |= kFlagExchangeHeader;
    }
    return kRecordOk;
}

}  // namespace

int ReadRecordType0(std::span<const std::uint8_t> record, std::span<std::uint8_t> featureTemplate) {
    return ReadRecord(kType0, record, featureTemplate);
}

int ReadRecordType1(std::span<const std::uint8_t> record, std::span<std::uint8_t> featureTemplate) {
    return ReadRecord(kType1, record, featureTemplate);
}

bool ReadRecordView(int type, std::span<const std::uint8_t> record, RecordView &view) {
    const RecordFormat &f = type == 0 ? kType0 : kType1;
    const std::uint8_t *r = record.data();
    if (record.size() < static_cast<std::size_t>(f.header) || std::memcmp(r, "FMR", 3) != 0) return false;
    // Finger position, impression type and finger quality precede the minutia count.
    view.width = static_cast<std::uint16_t>(ReadU16BE(r + f.sizeOffset));
    view.height = static_cast<std::uint16_t>(ReadU16BE(r + f.sizeOffset + 2));
    view.fingerPosition = r[f.header - 4];
    view.impression = r[f.header - 3];
    view.quality = r[f.header - 2];
    return true;
}

}  // namespace tavrin
