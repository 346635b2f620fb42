// The two exchange records (type 0 ANSI, type 1 ISO): readers on arbitrary records and
// writers on arbitrary templates, each with exactly-sized buffers, and round trips.
//
// Input: one mode byte, then the rest.
//   bit 0: record type read first (0 or 1)
//   bit 1: 0 = the rest is a record; 1 = the rest is a FeatureTemplate (seven view bytes
//          first: quality, finger position, impression, width and height little-endian)
#include <algorithm>
#include <span>
#include <vector>

#include "FuzzCommon.h"
#include "template/ExchangeRecord.h"

using namespace tavrin;
using fuzz::Buffer;

namespace {

int Read(int type, std::span<const std::uint8_t> record, std::span<std::uint8_t> out) {
    return type == 0 ? ReadRecordType0(record, out) : ReadRecordType1(record, out);
}

std::size_t Length(int type, const Buffer &t) {
    return type == 0 ? RecordLengthType0(t.data()) : RecordLengthType1(t.data());
}

std::size_t Write(int type, const RecordView &view, const Buffer &t, Buffer &record) {
    const std::span<const std::uint8_t> in(t.data(), t.size);
    const std::span<std::uint8_t> out(record.data(), record.size);
    return type == 0 ? WriteRecordType0(view, in, out) : WriteRecordType1(view, in, out);
}

std::size_t ImportedBytes(const std::uint8_t *t) {
    return 32 + 4 * std::size_t(t[fuzz::kCountAt]) + ((t[fuzz::kFlagsAt] & fuzz::kVectorFlag) ? 48 : 0);
}

std::uint16_t BigEndian(const Buffer &b, std::size_t at) {
    return at + 2 <= b.size ? static_cast<std::uint16_t>(b.data()[at] << 8 | b.data()[at + 1]) : 0;
}

// A record read back into a template: written again in both types and read back, it must
// give the same template (type 0 carries no extended data, so only its header and minutiae).
void RoundTrip(const Buffer &record, int type) {
    Buffer first(kMaxImportedTemplateBytes);
    const int r = Read(type, {record.data(), record.size}, {first.data(), first.size});
    FUZZ_CHECK(r == kRecordOk || r == kRecordNotMinutiae || r == kRecordOutOfRange, r);
    if (r != kRecordOk) return;
    const std::uint8_t *t = first.data();
    const int n = t[fuzz::kCountAt];
    FUZZ_CHECK(n >= 1 && n <= kImportKeepType0, n);
    FUZZ_CHECK(t[fuzz::kCapacityAt] == kCapacityImported, t[fuzz::kCapacityAt]);
    FUZZ_CHECK((t[fuzz::kFlagsAt] & ~(kFlagCCVector | kFlagExchangeHeader)) == 0, t[fuzz::kFlagsAt]);
    // Stored by x descending, then y ascending.
    for (int i = 1; i < n; ++i) {
        const fuzz::Point a = fuzz::DecodePoint(t + 32 + 4 * (i - 1)), b = fuzz::DecodePoint(t + 32 + 4 * i);
        FUZZ_CHECK(a.x > b.x || (a.x == b.x && a.y <= b.y), i);
    }
    const Buffer imported(t, ImportedBytes(t));

    RecordView view;
    view.width = BigEndian(record, type == 0 ? 16 : 14);
    view.height = BigEndian(record, type == 0 ? 18 : 16);
    for (int w = 0; w < 2; ++w) {
        const std::size_t length = Length(w, imported);
        Buffer out(length);
        FUZZ_CHECK(Write(w, view, imported, out) == length, w, static_cast<long long>(length));
        Buffer again(kMaxImportedTemplateBytes);
        FUZZ_CHECK(Read(w, {out.data(), out.size}, {again.data(), again.size}) == kRecordOk, w);
        if (w == 1) {
            FUZZ_CHECK(ImportedBytes(again.data()) == imported.size, w);
            FUZZ_CHECK(std::memcmp(again.data(), imported.data(), imported.size) == 0, w);
        } else {
            // Count, half sizes and capacity code, no flags, the same minutiae.
            std::vector<std::uint8_t> expected(imported.data(), imported.data() + 32 + 4 * n);
            std::fill(expected.begin() + 4, expected.begin() + 13, 0);
            std::fill(expected.begin() + 20, expected.begin() + 28, 0);
            FUZZ_CHECK(ImportedBytes(again.data()) == expected.size(), w);
            FUZZ_CHECK(std::memcmp(again.data(), expected.data(), expected.size()) == 0, w);
        }
    }
}

// A template written as a record: the writer fills exactly the length it announces, and
// reading the record back gives the same minutiae when they all lie inside the image.
void WriteAndRead(fuzz::Cursor &in, int type) {
    RecordView view;
    view.quality = in.Byte();
    view.fingerPosition = in.Byte();
    view.impression = in.Byte();
    view.width = in.U16();
    view.height = in.U16();
    const Buffer t = fuzz::TakeTemplate(in);
    const std::size_t length = Length(type, t);
    Buffer record(length);
    const std::size_t written = Write(type, view, t, record);
    FUZZ_CHECK(written == 0 || written == length, static_cast<long long>(written), static_cast<long long>(length));
    if (written == 0) return;
    Buffer back(kMaxImportedTemplateBytes);
    const int r = Read(type, {record.data(), record.size}, {back.data(), back.size});
    FUZZ_CHECK(r == kRecordOk || r == kRecordNotMinutiae || r == kRecordOutOfRange, r);

    const std::uint8_t *src = t.data();
    const int n = src[fuzz::kCountAt];
    if (src[fuzz::kCapacityAt] == fuzz::kCompactCapacity || n > kImportKeepType1) return;
    const int halfX = (view.width + 1) / 2, halfY = (view.height + 1) / 2;
    std::vector<fuzz::Point> points;
    bool inside = n > 0;
    for (int i = 0; i < n; ++i) {
        const fuzz::Point p = fuzz::DecodePoint(src + 32 + 4 * i);
        inside = inside && std::abs(p.x) < halfX && std::abs(p.y) < halfY && p.x + halfX < 0x4000 &&
                 p.y + halfY < 0x4000;
        points.push_back(p);
    }
    if (!inside) return;
    FUZZ_CHECK(r == kRecordOk, r);
    FUZZ_CHECK(back.data()[fuzz::kCountAt] == n, back.data()[fuzz::kCountAt], n);
    std::vector<fuzz::Point> read;
    for (int i = 0; i < n; ++i) read.push_back(fuzz::DecodePoint(back.data() + 32 + 4 * i));
    std::sort(points.begin(), points.end());
    std::sort(read.begin(), read.end());
    FUZZ_CHECK(points == read, n);
    if (type == 1 && (src[fuzz::kFlagsAt] & kFlagCCVector))
        FUZZ_CHECK(std::memcmp(back.data() + 32 + 4 * n, src + 32 + 4 * n, 48) == 0, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const int mode = data[0];
    const int type = mode & 1;
    if (mode & 2) {
        fuzz::Cursor in(data + 1, size - 1);
        WriteAndRead(in, type);
    } else {
        const Buffer record(data + 1, size - 1);
        RoundTrip(record, type);
    }
    return 0;
}
