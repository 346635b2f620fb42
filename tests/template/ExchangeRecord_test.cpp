/*
 * Tests the conversion between the internal template and two exchange record layouts, called type
 * 0 and type 1, in both directions. MakeTemplate builds the input, Write and Read pick the
 * function for the type, and DecodeAll with ImportOrder brings the result into a comparable form.
 * HandRecord assembles records without the writer, so that a mistake shared by writer and reader
 * cannot hide in a round trip. Output buffers start out filled with a sentinel byte, which lets
 * the refusal tests show that nothing was written.
 */
#include "template/ExchangeRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TemplateTestUtil.h"
#include "template/CCVector.h"
#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A template as the extractor leaves it (capacity 600 layout), optionally with a CC vector
// and exchange-header bytes.
Bytes MakeTemplate(const std::vector<Minutia> &m, bool ccVector, bool exchangeHeader, int halfW = 200, int halfH = 250) {
    Bytes t = test::MakeTemplate(m, kCapacity600, halfW, halfH);
    if (ccVector) {
        // The vector goes directly behind the last minutia, so its place depends on the count. The
        // flag set below is what announces it; the bytes alone would not be noticed.
        ComputeCCVector(m.data(), static_cast<int>(m.size()), &t[CCVectorOffset(static_cast<int>(m.size()))]);
        t[kOffFlags] |= kFlagCCVector;
    }
    if (exchangeHeader) {
        // The 16 exchange-header bytes sit in two separate runs of the template header, 9 at
        // offsets 4..12 and 7 at 21..27. Each byte gets a different value, 0xA4..0xAC and
        // 0xC5..0xCB, so a swapped or shifted copy shows up.
        for (int i = 4; i <= 12; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
        for (int i = 21; i <= 27; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xB0 + i);
        t[kOffFlags] |= kFlagExchangeHeader;
    }
    return t;
}

RecordView View(int width = 400, int height = 500) {
    RecordView v;
    v.quality = 77;
    v.fingerPosition = 2;
    v.impression = 1;
    v.width = static_cast<std::uint16_t>(width);
    v.height = static_cast<std::uint16_t>(height);
    return v;
}

// The buffer has the maximum size of type 1 for either type and is then cut to the length the
// writer returns. A refused write returns 0 and therefore gives an empty vector.
Bytes Write(int type, const RecordView &view, const Bytes &t) {
    Bytes r(kMaxRecordType1Bytes, 0xEE);
    const std::size_t n = type == 0 ? WriteRecordType0(view, t, r) : WriteRecordType1(view, t, r);
    r.resize(n);
    return r;
}

// Reads into a buffer pre-filled with a sentinel so that "not written" can be checked.
int Read(int type, const Bytes &record, Bytes &out) {
    out.assign(kMaxTemplateBytes, 0xCD);
    return type == 0 ? ReadRecordType0(record, out) : ReadRecordType1(record, out);
}

std::vector<Minutia> DecodeAll(const Bytes &t) {
    std::vector<Minutia> m;
    // CCVectorOffset(i) is where a vector would start behind i minutiae, which is also where
    // minutia i itself starts, so it serves as the index function here.
    for (int i = 0; i < t[kOffCount]; ++i) m.push_back(DecodeMinutia(&t[CCVectorOffset(i)]));
    return m;
}

// The order of an imported template: x descending, then y ascending.
std::vector<Minutia> ImportOrder(std::vector<Minutia> m) {
    std::stable_sort(m.begin(), m.end(), [](const Minutia &a, const Minutia &b) {
        return a.x != b.x ? a.x > b.x : a.y < b.y;
    });
    return m;
}

bool Same(const Minutia &a, const Minutia &b) {
    return a.x == b.x && a.y == b.y && a.direction == b.direction && a.type == b.type;
}

void ExpectSameMinutiae(const std::vector<Minutia> &got, const std::vector<Minutia> &want) {
    // The size check has to be a fatal one: it leaves this helper before the loop could index past
    // the shorter list. It does not end the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(Same(got[i], want[i])) << "minutia " << i << ": got (" << got[i].x << "," << got[i].y << ","
                                           << got[i].direction << "," << got[i].type << ") want (" << want[i].x
                                           << "," << want[i].y << "," << want[i].direction << "," << want[i].type
                                           << ")";
}

// Distinct positions (so that the import order is a total order) within the image.
std::vector<Minutia> DistinctMinutiae(std::mt19937 &rng, int n, int rangeX, int rangeY) {
    std::uniform_int_distribution<int> px(-rangeX, rangeX), py(-rangeY, rangeY), dir(0, 127), type(0, 1);
    std::vector<Minutia> m;
    // Candidates on a taken position are drawn again, so n must not exceed the number of
    // positions, (2 * rangeX + 1) * (2 * rangeY + 1), or the loop would not end.
    while (static_cast<int>(m.size()) < n) {
        Minutia c{px(rng), py(rng), dir(rng), type(rng)};
        if (std::none_of(m.begin(), m.end(), [&](const Minutia &o) { return o.x == c.x && o.y == c.y; })) m.push_back(c);
    }
    // Sorted by x alone, so minutiae with equal x stand in no particular y order. That is why the
    // expected result of an import still has to go through ImportOrder.
    std::sort(m.begin(), m.end(), [](const Minutia &a, const Minutia &b) { return a.x > b.x; });
    return m;
}

TEST(ExchangeRecord, LengthsFollowCountAndFlags) {
    std::mt19937 rng(1);
    const std::vector<Minutia> m = DistinctMinutiae(rng, 50, 150, 200);
    struct Case {
        bool cc, header;
        std::size_t type0, type1;
    };
    // With 50 minutiae of 6 bytes, type 0 takes 30 + 300 + 2 = 332 bytes and type 1 takes 28 + 300
    // + 2 = 330. The vector adds a block of 4 + 48 = 52 bytes and the header bytes one of 4 + 16 =
    // 20, so both together give 402. Type 0 stays at 332 because it carries neither.
    const Case cases[] = {{false, false, 332, 330}, {true, false, 332, 382}, {false, true, 332, 350}, {true, true, 332, 402}};
    for (const Case &c : cases) {
        const Bytes t = MakeTemplate(m, c.cc, c.header);
        EXPECT_EQ(RecordLengthType0(t.data()), c.type0);
        EXPECT_EQ(RecordLengthType1(t.data()), c.type1);
        const Bytes r0 = Write(0, View(), t), r1 = Write(1, View(), t);
        EXPECT_EQ(r0.size(), c.type0);
        EXPECT_EQ(r1.size(), c.type1);
        // The record length fields agree with what was written (2 bytes in type 0, 4 in type 1).
        EXPECT_EQ((r0[8] << 8) | r0[9], static_cast<int>(c.type0));
        EXPECT_EQ((r1[8] << 24) | (r1[9] << 16) | (r1[10] << 8) | r1[11], static_cast<int>(c.type1));
        EXPECT_EQ((r1[28 + 300] << 8) | r1[29 + 300], static_cast<int>(c.type1 - 330));  // extended data length
    }
}

TEST(ExchangeRecord, WrittenHeadersHoldTheFixedFieldsAndTheCallersBytes) {
    const Bytes t = MakeTemplate({{-3, 4, 10, 1}}, true, false);
    const Bytes r0 = Write(0, View(400, 501), t), r1 = Write(1, View(400, 501), t);
    // The length is 30 + 6 + 2 = 38. 0x0190 is the width 400 and 0x01F5 the height 501, both high
    // byte first. The last four bytes are finger position 2, impression 1, quality 77 and the
    // count 1.
    const Bytes want0 = {'F', 'M', 'R', 0, ' ', '2', '0', 0, 0, 38, 0x54, 0x56, 0, 0, 0, 0,
                         0x01, 0x90, 0x01, 0xF5, 0, 197, 0, 197, 1, 0, 2, 1, 77, 1};
    // The length field is four bytes wide here and reads 28 + 6 + 2 + 52 = 88, since the template
    // has a vector. From the image size onwards the bytes equal those of type 0.
    const Bytes want1 = {'F', 'M', 'R', 0, ' ', '2', '0', 0, 0, 0, 0, 88, 0, 0,
                         0x01, 0x90, 0x01, 0xF5, 0, 197, 0, 197, 1, 0, 2, 1, 77, 1};
    ASSERT_EQ(r0.size(), 38u);
    ASSERT_EQ(r1.size(), 88u);
    EXPECT_EQ(Bytes(r0.begin(), r0.begin() + 30), want0);
    EXPECT_EQ(Bytes(r1.begin(), r1.begin() + 28), want1);
    // Minutia (-3, 4), ending, direction 10: X = -3 + 200 = 197, Y = 4 + 251 = 255,
    // r = 118 -> 165 (type 0) and 236 (type 1).
    EXPECT_EQ(Bytes(r0.begin() + 30, r0.begin() + 36), (Bytes{0x40, 197, 0, 255, 165, 0}));
    EXPECT_EQ(Bytes(r1.begin() + 28, r1.begin() + 34), (Bytes{0x40, 197, 0, 255, 236, 0}));
    EXPECT_EQ(Bytes(r0.begin() + 36, r0.end()), (Bytes{0, 0}));
    // The extended area is 52 bytes long: type code 0x0324, then a length of 48 that counts the
    // data without the 4 bytes of block header.
    EXPECT_EQ(Bytes(r1.begin() + 34, r1.begin() + 40), (Bytes{0, 52, 0x03, 0x24, 0, 48}));
    EXPECT_TRUE(std::equal(r1.begin() + 40, r1.end(), t.begin() + CCVectorOffset(1)));
}

TEST(ExchangeRecord, AnglesConvertBothWays) {
    struct Case {
        int direction, angle0, angle1;
    };
    // r = (128 - d) mod 128; type 0 floor(r * 180 / 128), type 1 2r.
    const Case cases[] = {{0, 0, 0}, {32, 135, 192}, {64, 90, 128}, {96, 45, 64}, {1, 178, 254}, {127, 1, 2}};
    for (const Case &c : cases) {
        const Bytes t = MakeTemplate({{0, 0, c.direction, 1}}, false, false);
        // The angle is byte 4 of a minutia, hence offset 30 + 4 for type 0 and 28 + 4 for type 1.
        EXPECT_EQ(Write(0, View(), t)[34], c.angle0) << c.direction;
        EXPECT_EQ(Write(1, View(), t)[32], c.angle1) << c.direction;
    }
    // Every direction survives both records exactly.
    for (int d = 0; d < 128; ++d) {
        // Type 0 has 180 angle steps for 128 directions, so no two directions fall on the same
        // step even after truncation. The reader has to round up to undo it: direction 10 is
        // written as 165, and 165 * 128 / 180 = 117.3 must become r = 118 again.
        const Bytes t = MakeTemplate({{5, -7, d, d & 1}}, false, false);
        for (int type = 0; type < 2; ++type) {
            Bytes out;
            ASSERT_EQ(Read(type, Write(type, View(), t), out), kRecordOk);
            EXPECT_EQ(DecodeMinutia(&out[32]).direction, d) << "type " << type;
        }
    }
}

// Builds records byte by byte as the published layouts describe them, independently of the
// writer: general header, one finger view, minutiae, extended data.
struct HandRecord {
    // Selects the type 1 layout. It has a 4-byte length and 2 bytes of equipment, where type 0 has
    // a 2-byte length and 6 bytes of owner, type and equipment, which makes the fixed parts 28 and
    // 30 bytes long.
    bool iso = false;
    int xSize = 0, ySize = 0;
    Bytes minutiae;
    Bytes extended;

    // Takes values in the record's own units and does not check them, so that tests can build bad
    // minutiae too. The type fills the top two bits of the first byte, which leaves 14 bits for X;
    // a larger X would run into the type. The last byte is a fixed quality of 60.
    void Add(int stdType, int X, int Y, int angle) {
        const Bytes m = {static_cast<std::uint8_t>((stdType << 6) | (X >> 8)), static_cast<std::uint8_t>(X & 0xFF),
                         static_cast<std::uint8_t>(Y >> 8), static_cast<std::uint8_t>(Y & 0xFF),
                         static_cast<std::uint8_t>(angle), 60};
        minutiae.insert(minutiae.end(), m.begin(), m.end());
    }
    // Appends one extended block. Blocks are stored in the order of the calls, and the reader
    // depends on that order.
    void Block(int typeHi, int typeLo, const Bytes &data) {
        const Bytes h = {static_cast<std::uint8_t>(typeHi), static_cast<std::uint8_t>(typeLo),
                         static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size() & 0xFF)};
        extended.insert(extended.end(), h.begin(), h.end());
        extended.insert(extended.end(), data.begin(), data.end());
    }
    Bytes Build(int count = -1) const {
        const std::size_t n = count >= 0 ? static_cast<std::size_t>(count) : minutiae.size() / 6;
        // The 2 is the extended length field, which is present even when there are no blocks. The
        // total follows the bytes really stored and not the count argument.
        const std::size_t total = (iso ? 28 : 30) + minutiae.size() + 2 + extended.size();
        Bytes r = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
        if (iso) {
            for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<std::uint8_t>((total >> s) & 0xFF));
            r.insert(r.end(), {0x10, 0x07});  // capture equipment: compliance nibble and an id
        } else {
            r.insert(r.end(), {static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total & 0xFF)});
            r.insert(r.end(), {0x12, 0x34, 0x00, 0x09, 0x10, 0x07});  // CBEFF owner and type, equipment
        }
        r.insert(r.end(), {static_cast<std::uint8_t>(xSize >> 8), static_cast<std::uint8_t>(xSize & 0xFF),
                           static_cast<std::uint8_t>(ySize >> 8), static_cast<std::uint8_t>(ySize & 0xFF)});
        r.insert(r.end(), {0, 197, 0, 197, 1, 0});  // resolutions, one view, reserved
        r.insert(r.end(), {7, 0x01, 55, static_cast<std::uint8_t>(n)});  // position, view/impression, quality, n
        r.insert(r.end(), minutiae.begin(), minutiae.end());
        r.insert(r.end(), {static_cast<std::uint8_t>(extended.size() >> 8), static_cast<std::uint8_t>(extended.size() & 0xFF)});
        r.insert(r.end(), extended.begin(), extended.end());
        return r;
    }
};

TEST(ExchangeRecord, ReadsRecordsBuiltByTheStandardLayouts) {
    for (bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "ISO/IEC 19794-2" : "ANSI INCITS 378");
        HandRecord h;
        h.iso = iso;
        h.xSize = 357;  // odd: half size 179
        h.ySize = 392;  // half size 196
        // Standard type, X, Y, angle in the record's units (2 degrees, or 360/256 degrees).
        h.Add(1, 300, 100, iso ? 64 : 45);   // ending at 90 degrees counter-clockwise: up
        h.Add(2, 179, 196, 0);               // bifurcation at the centre pointing right
        h.Add(0, 10, 391, iso ? 128 : 90);   // "other" type, pointing left
        h.Add(3, 300, 50, iso ? 192 : 135);  // reserved type, pointing down; same X as the first
        // One unit is 2 degrees in type 0 and about 1.4 in type 1, that is 0.71 or 0.5 of an
        // internal step. Both round up to one step, so both expect direction 127.
        h.Add(2, 356, 1, iso ? 1 : 1);
        h.Block(0x00, 0x01, {1, 2, 5, 1, 3, 7});  // ridge-count data, ignored
        h.Block(0x00, 0x02, {0x41, 0, 10, 0, 20, 30});  // core data, ignored
        const Bytes record = h.Build();
        Bytes out;
        ASSERT_EQ(Read(iso ? 1 : 0, record, out), kRecordOk);
        EXPECT_EQ(out[kOffCount], 5);
        EXPECT_EQ(ReadU16LE(&out[kOffHalfWidth]), 179);
        EXPECT_EQ(ReadU16LE(&out[kOffHalfHeight]), 196);
        EXPECT_EQ(out[kOffCapacity], kCapacityImported);
        EXPECT_EQ(out[kOffFlags], 0);
        // Directions from +x towards +y (downwards) in 128 steps; types 1/3 are endings.
        const int d5 = 127;  // one unit counter-clockwise of +x: just below a full turn
        // Positions are taken relative to the half sizes 179 and 196: X = 300, Y = 100 becomes
        // (121, -96), and the angle of 90 degrees upwards becomes 128 - 32 = 96. The list is in
        // import order, so the two minutiae at x = 121 are ordered by y, -146 before -96, although
        // they were added the other way round.
        const std::vector<Minutia> want = {{177, -195, d5, 0}, {121, -146, 32, 1}, {121, -96, 96, 1},
                                           {0, 0, 0, 0},       {-169, 195, 64, 0}};
        ExpectSameMinutiae(DecodeAll(out), want);
        EXPECT_EQ(CheckTemplate(out.data(), CCVectorOffset(5)), nullptr);
        for (std::size_t i = CCVectorOffset(5); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "cleared past the minutiae";
    }
}

TEST(ExchangeRecord, ReadsOurExtendedBlocksFromHandBuiltRecords) {
    Bytes cc(48), header(16);
    // The values run from 1 to 236 and the header bytes from 0x90 to 0x9F, so none is zero and
    // copied data cannot be mistaken for cleared bytes.
    for (int i = 0; i < 48; ++i) cc[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 5 + 1);
    for (int i = 0; i < 16; ++i) header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x90 + i);
    struct Case {
        const char *name;
        std::vector<std::pair<int, Bytes>> blocks;  // type code, data
        bool wantCC, wantHeader;
    };
    // The reader expects the vector block first and the header block after it, each optional. The
    // first block that does not fit by code, order or length ends the reading, so a good header
    // block behind a 40-byte vector is lost. What was taken before that point stays, and the
    // record as a whole is still accepted.
    const Case cases[] = {
        {"both", {{0x0324, cc}, {0x0323, header}}, true, true},
        {"cc only", {{0x0324, cc}}, true, false},
        {"header only", {{0x0323, header}}, false, true},
        {"header before cc is read, cc after it is not", {{0x0323, header}, {0x0324, cc}}, false, true},
        {"cc of another length ends the reading", {{0x0324, Bytes(40, 1)}, {0x0323, header}}, false, false},
        {"header of another length", {{0x0324, cc}, {0x0323, Bytes(17, 1)}}, true, false},
        {"foreign block first", {{0x0001, Bytes(6, 1)}, {0x0324, cc}}, false, false},
    };
    for (bool iso : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (iso ? " (type 1)" : " (type 0)"));
            HandRecord h;
            h.iso = iso;
            h.xSize = 300;
            h.ySize = 300;
            h.Add(1, 100, 120, 0);
            h.Add(2, 200, 220, 0);
            for (const auto &[code, data] : c.blocks) h.Block(code >> 8, code & 0xFF, data);
            Bytes out;
            ASSERT_EQ(Read(iso ? 1 : 0, h.Build(), out), kRecordOk);
            EXPECT_EQ((out[kOffFlags] & kFlagCCVector) != 0, c.wantCC);
            EXPECT_EQ((out[kOffFlags] & kFlagExchangeHeader) != 0, c.wantHeader);
            if (c.wantCC) {
                EXPECT_TRUE(std::equal(cc.begin(), cc.end(), out.begin() + CCVectorOffset(2)));
            } else {
                // Without a vector the whole rest of the buffer must be zero, so a rejected block
                // leaves neither part of its data nor the sentinel behind.
                EXPECT_TRUE(std::all_of(out.begin() + CCVectorOffset(2), out.end(), [](std::uint8_t b) { return b == 0; }));
            }
            if (c.wantHeader) {
                // The 16 bytes of the block are split again on import: the first 9 go to offset 4
                // and the other 7 to offset 21.
                EXPECT_TRUE(std::equal(header.begin(), header.begin() + 9, out.begin() + 4));
                EXPECT_TRUE(std::equal(header.begin() + 9, header.end(), out.begin() + 21));
            } else {
                EXPECT_TRUE(std::all_of(out.begin() + 4, out.begin() + 13, [](std::uint8_t b) { return b == 0; }));
            }
        }
    }
}

TEST(ExchangeRecord, RoundTripsKeepMinutiaeVectorAndHeader) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        // The count ends at 118, below the 120 minutiae that type 1 keeps on reading, so nothing
        // may be dropped in these trips.
        const int n = 1 + trial * 3;  // 1..118
        const int width = 300 + trial * 7, height = 400 + trial * 5;  // odd and even sizes
        // The ranges keep each minutia inside the image for odd sizes too. Width 307 gives x in
        // -153..153 and a half size of 154, so X runs from 1 to 307 and never reaches the refused
        // 0.
        const std::vector<Minutia> m = DistinctMinutiae(rng, n, (width - 1) / 2, (height - 1) / 2);
        // The two conditions have periods 2 and 3, so any six trials in a row cover the four
        // combinations of vector and header.
        const bool cc = trial % 2 == 0, header = trial % 3 == 0;
        const Bytes t = MakeTemplate(m, cc, header, width / 2, height / 2);
        for (int type = 0; type < 2; ++type) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " type " + std::to_string(type));
            Bytes out;
            ASSERT_EQ(Read(type, Write(type, View(width, height), t), out), kRecordOk);
            ExpectSameMinutiae(DecodeAll(out), ImportOrder(m));
            // The size comes from the view and is halved rounding up, while the template was made
            // with the half rounded down. For width 307 the template says 153 and the import 154.
            EXPECT_EQ(ReadU16LE(&out[kOffHalfWidth]), (width + 1) / 2);
            EXPECT_EQ(ReadU16LE(&out[kOffHalfHeight]), (height + 1) / 2);
            // Only type 1 carries the vector and the header bytes.
            const bool wantCC = type == 1 && cc, wantHeader = type == 1 && header;
            EXPECT_EQ(out[kOffFlags], (wantCC ? kFlagCCVector : 0) | (wantHeader ? kFlagExchangeHeader : 0));
            if (wantCC) {
                EXPECT_TRUE(std::equal(t.begin() + CCVectorOffset(n), t.begin() + CCVectorOffset(n) + 48,
                                       out.begin() + CCVectorOffset(n)));
            }
            if (wantHeader) {
                EXPECT_TRUE(std::equal(t.begin() + 4, t.begin() + 13, out.begin() + 4));
                EXPECT_TRUE(std::equal(t.begin() + 21, t.begin() + 28, out.begin() + 21));
            }
            EXPECT_EQ(CheckTemplate(out.data(), TemplateLength(out.data())), nullptr);
            // A second trip through the same record type changes nothing more.
            Bytes again;
            ASSERT_EQ(Read(type, Write(type, View(width, height), out), again), kRecordOk);
            // The first import has already put the minutiae in order and settled the half sizes,
            // so the second must reproduce the whole buffer, including the zeros behind the data.
            EXPECT_EQ(again, out);
        }
    }
}

TEST(ExchangeRecord, LargeRecordsKeepTheMinutiaeNearestTheirCentroid) {
    std::mt19937 rng(3);
    const std::vector<Minutia> m = DistinctMinutiae(rng, 140, 240, 240);
    // Squared distance from the truncated mean position.
    long long sx = 0, sy = 0;
    for (const Minutia &x : m) sx += x.x, sy += x.y;
    // Integer division truncates towards zero, and the centre has to be computed the same way as
    // in the reader. A rounded mean could rank minutiae near the cut-off differently.
    const long long mx = sx / 140, my = sy / 140;
    auto key = [&](const Minutia &x) { return (x.x - mx) * (x.x - mx) + (x.y - my) * (x.y - my); };
    const Bytes t = MakeTemplate(m, false, false, 250, 250);
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        Bytes out;
        ASSERT_EQ(Read(type, Write(type, View(500, 500), t), out), kRecordOk);
        // The limits differ by type: of 140 minutiae, type 0 keeps 130 and drops 10, type 1 keeps
        // 120 and drops 20.
        const std::size_t keep = type == 0 ? 130 : 120;
        ASSERT_EQ(out[kOffCount], keep);
        const std::vector<Minutia> got = DecodeAll(out);
        // Comparing the result with its own sorted copy shows that it is in import order even
        // after the selection by distance.
        ExpectSameMinutiae(got, ImportOrder(got));
        long long worstKept = 0;
        for (const Minutia &g : got) worstKept = std::max(worstKept, key(g));
        int dropped = 0;
        for (const Minutia &x : m) {
            if (std::any_of(got.begin(), got.end(), [&](const Minutia &g) { return Same(g, x); })) continue;
            ++dropped;
            // Equality is allowed because several minutiae can be equally far from the centre at
            // the cut-off, and which of them stays is left open.
            EXPECT_GE(key(x), worstKept);
        }
        EXPECT_EQ(dropped, static_cast<int>(140 - keep));
    }
}

TEST(ExchangeRecord, RefusesMinutiaeOutsideTheImage) {
    // 400 x 500: half sizes 200 and 250; X, Y must lie in 1..399 and 1..499.
    struct Case {
        int X, Y;
        int result;
    };
    // The limits are exclusive on both sides: X = 0 and X = 400 are refused, 1 and 399 are
    // accepted. 0x3FFF is the largest X that fits its 14 bits.
    const Case cases[] = {{0, 250, kRecordOutOfRange},   {1, 250, kRecordOk},   {399, 250, kRecordOk},
                          {400, 250, kRecordOutOfRange}, {200, 0, kRecordOutOfRange}, {200, 1, kRecordOk},
                          {200, 499, kRecordOk},         {200, 500, kRecordOutOfRange},
                          {0x3FFF, 250, kRecordOutOfRange}};
    for (bool iso : {false, true}) {
        for (const Case &c : cases) {
            HandRecord h;
            h.iso = iso;
            h.xSize = 400;
            h.ySize = 500;
            // A valid minutia comes first, so the refusal shows that one bad entry further on
            // rejects the whole record.
            h.Add(1, 200, 250, 0);
            h.Add(1, c.X, c.Y, 0);
            Bytes out;
            EXPECT_EQ(Read(iso ? 1 : 0, h.Build(), out), c.result) << c.X << "," << c.Y;
            if (c.result != kRecordOk) {
                // The sentinel must be intact even though the first minutia was good, so positions
                // have to be checked before anything goes to the output.
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xCD; }));
            }
        }
    }
    // Internal x = -200 in a 400-wide image is written as X = 0 and refused on reading.
    const Bytes t = MakeTemplate({{-200, 0, 0, 1}}, false, false);
    for (int type = 0; type < 2; ++type) {
        const Bytes r = Write(type, View(400, 500), t);
        // Byte 1 of a minutia is the low byte of X. The writer lets the position through as 0, and
        // it is the reader that refuses it.
        EXPECT_EQ(r[(type == 0 ? 30 : 28) + 1], 0);
        Bytes out;
        EXPECT_EQ(Read(type, r, out), kRecordOutOfRange);
    }
    // A position further than 511 from the centre cannot be held by the internal record.
    HandRecord wide;
    // The half size is 600, so X = 1112 is well inside the image. The refusal below therefore
    // comes from the internal range and not from the image border.
    wide.xSize = 1200;
    wide.ySize = 400;
    wide.Add(1, 1111, 200, 0);  // x = 511
    Bytes out;
    EXPECT_EQ(Read(0, wide.Build(), out), kRecordOk);
    // This is added behind the first minutia, so the record now holds one that fits and one that
    // does not.
    wide.Add(1, 1112, 200, 0);  // x = 512
    EXPECT_EQ(Read(0, wide.Build(), out), kRecordOutOfRange);
}

TEST(ExchangeRecord, AngleInputsWrapIntoOneTurn) {
    struct Case {
        bool iso;
        int angle, direction;
    };
    // Type 0 angles beyond 179 (2-degree units) are the same directions one half range on.
    const Case cases[] = {{false, 135, 32}, {false, 45, 96}, {false, 225, 96}, {false, 180, 0},
                          {false, 255, 74}, {true, 192, 32}, {true, 255, 0},   {true, 1, 127}};
    for (const Case &c : cases) {
        HandRecord h;
        h.iso = c.iso;
        h.xSize = h.ySize = 100;
        h.Add(1, 50, 50, c.angle);
        Bytes out;
        ASSERT_EQ(Read(c.iso ? 1 : 0, h.Build(), out), kRecordOk);
        EXPECT_EQ(DecodeMinutia(&out[32]).direction, c.direction) << c.angle;
    }
}

TEST(ExchangeRecord, RefusesRecordsThatAreNotMinutiaeOrIncomplete) {
    HandRecord h;
    h.xSize = h.ySize = 300;
    h.Add(1, 100, 100, 0);
    Bytes good = h.Build();
    Bytes out;
    ASSERT_EQ(Read(0, good, out), kRecordOk);
    struct Case {
        const char *name;
        Bytes record;
    };
    Bytes noMagic = good;
    noMagic[2] = 'X';
    Bytes noMinutiae = good;
    // Byte 29 is the last of the 30 fixed bytes in type 0 and holds the number of minutiae.
    noMinutiae[29] = 0;
    Bytes moreDeclared = good;
    moreDeclared[29] = 2;  // two minutiae announced, one present
    Bytes extDeclared = good;
    // With one minutia the extended length lies at offsets 36 and 37, and this is its low byte.
    extDeclared[37] = 4;  // four bytes of extended data announced, none present
    const Case cases[] = {{"empty", {}}, {"no FMR", noMagic}, {"no minutiae", noMinutiae},
                          {"count beyond the bytes", moreDeclared}, {"extended data beyond the bytes", extDeclared}};
    for (const Case &c : cases) EXPECT_EQ(Read(0, c.record, out), kRecordNotMinutiae) << c.name;
    // An output buffer that cannot hold the template is refused without being touched.
    Bytes small(CCVectorOffset(1) - 1, 0xCD);
    EXPECT_EQ(ReadRecordType0(good, small), kRecordNotMinutiae);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0xCD; }));
}

TEST(ExchangeRecord, EveryTruncationIsRefusedAndTrailingBytesAreIgnored) {
    std::mt19937 rng(11);
    // With the vector and the header bytes set, the type 1 record ends in two extended blocks, so
    // the cuts also fall inside those and not just into the minutiae.
    const Bytes t = MakeTemplate(DistinctMinutiae(rng, 30, 190, 240), true, true);
    for (int type = 0; type < 2; ++type) {
        const Bytes full = Write(type, View(), t);
        Bytes reference;
        ASSERT_EQ(Read(type, full, reference), kRecordOk);
        for (std::size_t len = 0; len < full.size(); ++len) {
            // An exact-size copy, so that the sanitiser sees any read past it.
            const Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
            Bytes out;
            // A cut in the optional blocks is refused as well: the extended length promises bytes
            // that are no longer there, and the reader does not fall back to the minutiae alone.
            ASSERT_EQ(Read(type, cut, out), kRecordNotMinutiae) << "type " << type << " length " << len;
            ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xCD; }));
        }
        Bytes longer = full;
        longer.insert(longer.end(), 17, 0x5A);
        Bytes out;
        ASSERT_EQ(Read(type, longer, out), kRecordOk);
        // The whole buffer is compared, so the 17 extra bytes may not leave a trace behind the
        // data either.
        EXPECT_EQ(out, reference);
    }
}

TEST(ExchangeRecord, GarbageNeverReadsPastTheRecord) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    const Bytes t = MakeTemplate(DistinctMinutiae(rng, 40, 190, 240), true, true);
    int accepted = 0;
    for (int type = 0; type < 2; ++type) {
        const Bytes valid = Write(type, View(), t);
        for (int trial = 0; trial < 3000; ++trial) {
            Bytes r;
            if (trial % 2 == 0) {
                // Random bytes after the magic, of random length.
                r.resize(static_cast<std::size_t>(std::uniform_int_distribution<int>(3, 400)(rng)));
                for (auto &b : r) b = static_cast<std::uint8_t>(byte(rng));
                std::memcpy(r.data(), "FMR", 3);
            } else {
                // A valid record with a few bytes changed and perhaps cut.
                r = valid;
                // The index comes from one random byte, so the changes hit the first 256 bytes,
                // which hold the fixed fields and most of the minutiae. The same place can be hit
                // more than once.
                for (int k = 0; k < 4; ++k) r[static_cast<std::size_t>(byte(rng)) % r.size()] = static_cast<std::uint8_t>(byte(rng));
                // Removes 0 to 7 bytes; one trial in eight on average keeps its full length and so
                // gets past the length checks more easily.
                r.resize(r.size() - static_cast<std::size_t>(byte(rng) % 8));
            }
            Bytes out;
            const int result = Read(type, r, out);
            ASSERT_TRUE(result == kRecordOk || result == kRecordNotMinutiae || result == kRecordOutOfRange);
            if (result == kRecordOk) {
                ++accepted;
                // Damaged input may be accepted with different contents, but what comes out must
                // still be a well-formed template within the size limit for imports.
                ASSERT_EQ(CheckTemplate(out.data(), TemplateLength(out.data())), nullptr);
                ASSERT_LE(TemplateLength(out.data()), static_cast<std::size_t>(kMaxImportedTemplateBytes));
            }
        }
    }
    EXPECT_GT(accepted, 0);  // the mutations reach the decoding, not only the refusals
}

TEST(ExchangeRecord, WritersRefuseShortTemplatesAndShortOutputs) {
    std::mt19937 rng(2);
    const Bytes t = MakeTemplate(DistinctMinutiae(rng, 20, 150, 200), true, true);
    const std::size_t templateBytes = CCVectorOffset(20) + 48;
    for (int type = 0; type < 2; ++type) {
        const std::size_t length = type == 0 ? RecordLengthType0(t.data()) : RecordLengthType1(t.data());
        auto write = [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
            return type == 0 ? WriteRecordType0(View(), in, out) : WriteRecordType1(View(), in, out);
        };
        Bytes record(length, 0xEE);
        // Type 0 needs the minutiae only, type 1 the CC vector too.
        const std::size_t need = templateBytes - (type == 0 ? 48 : 0);
        // Input and output both have exactly the needed size here; one byte less on either side
        // must give 0, as the next checks show.
        EXPECT_EQ(write(std::span(t).first(need), record), length);
        EXPECT_EQ(write(std::span(t).first(need - 1), record), 0u);
        Bytes small(length - 1, 0xEE);
        EXPECT_EQ(write(t, small), 0u);
        EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0xEE; }));
        // A compact template whose count is above its layout's 62 is not written.
        Bytes compact(kHeaderSize + 4 * 91, 0x11);
        compact[kOffCount] = 91;
        compact[kOffCapacity] = kCapacityCompact;
        Bytes large(kMaxRecordType1Bytes, 0xEE);
        EXPECT_EQ(write(compact, large), 0u);
        EXPECT_TRUE(std::all_of(large.begin(), large.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

}  // namespace
}  // namespace tavrin
