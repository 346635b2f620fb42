// FeatureTemplate: the library's own minutiae record. A 32-byte little-endian header, four
// bytes per minutia, and an optional 48-byte CC vector. Coordinates are image pixels relative
// to the image centre (x = column - width/2, y = row - height/2, y downwards); directions are
// 0..127 for a full turn from +x towards +y; type 1 is a ridge ending, 0 a bifurcation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

constexpr int kHeaderSize = 32;
constexpr int kMinutiaBytes = 4;
constexpr int kCCVectorBytes = 48;

// Header offsets.
constexpr int kOffReferenceX = 4;   // i16
constexpr int kOffReferenceY = 6;   // i16
constexpr int kOffSpare8 = 8;       // 4 bytes, carried by the type-1 exchange record
constexpr int kOffSpare12 = 12;
constexpr int kOffCount = 13;
constexpr int kOffHalfWidth = 14;   // u16
constexpr int kOffHalfHeight = 16;  // u16
constexpr int kOffSpare18 = 18;
constexpr int kOffCapacity = 19;
constexpr int kOffFlags = 20;
constexpr int kOffSpare21 = 21;     // 7 bytes

// Flags (byte 20).
constexpr std::uint8_t kFlagExchangeHeader = 0x02;
constexpr std::uint8_t kFlagCCVector = 0x04;
constexpr std::uint8_t kFlagLegacy = 0x10;

// Capacity codes (byte 19).
constexpr std::uint8_t kCapacityCompact = 62;
constexpr std::uint8_t kCapacity400 = 80;
constexpr std::uint8_t kCapacity600 = 128;
constexpr std::uint8_t kCapacityImported = 130;

// Largest template any header can describe: 255 minutiae, a CC vector.
constexpr int kMaxTemplateBytes = kHeaderSize + kMinutiaBytes * 255 + kCCVectorBytes;

enum MinutiaType : int { kBifurcation = 0, kRidgeEnding = 1 };

struct Minutia {
    int x = 0;          // relative to the image centre; |x| < 512
    int y = 0;
    int direction = 0;  // 0..127
    int type = kRidgeEnding;
};

inline std::uint16_t ReadU16LE(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t ReadI16LE(const std::uint8_t *p) { return static_cast<std::int16_t>(ReadU16LE(p)); }
inline void WriteU16LE(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The four minutia bytes: direction and type, |x| and |y| low bytes, signs and 256-bits.
void EncodeMinutia(const Minutia &m, std::uint8_t *out);
Minutia DecodeMinutia(const std::uint8_t *in);

// Most minutiae the compact layout holds: 56 after the header and six in header slots.
constexpr int kCompactMaxMinutiae = 62;

// Byte offset of minutia i in a template of the given capacity code. The compact layout
// (code 62) keeps minutiae 56..58 at offsets 0, 4, 8 and 59..61 at 20, 24, 28. An index
// the compact layout has no slot for (62 or more) is given its place in the usual layout,
// so the slot table is never indexed outside; callers refuse such counts first
// (LayoutHoldsCount).
int MinutiaOffset(int index, int capacityCode);

// False for a compact template whose count is above the 62 minutiae its layout can hold:
// its minutiae 62 and later have no place. The other layouts store the minutiae one after
// another from offset 32, so the count byte alone says how many bytes they take.
bool LayoutHoldsCount(const std::uint8_t *featureTemplate);

// Byte offset of the CC vector of a template holding n minutiae in the usual layout.
constexpr int CCVectorOffset(int n) { return kHeaderSize + kMinutiaBytes * n; }

// Meaningful byte length of a template from its count and flags: 32 + 4n, plus 48 for the
// CC vector, plus the legacy block (whose count is read only when the legacy flag is set);
// a compact template is never longer than 256 bytes.
std::size_t TemplateLength(const std::uint8_t *featureTemplate);

// ---- Geometry lookups shared by the encoder, the CC vector and the matchers ----------------
// DistanceTable[a*150 + b] = round(sqrt(a^2 + b^2)) (halves up); AngleTable[a*150 + b] =
// floor(atan2(b, a) * 128 / 2pi), entry 0 is 16.
constexpr int kLookupSide = 150;
const std::uint8_t *DistanceTable();
const std::uint8_t *AngleTable();

// Distance with a multiplier k that counts the halvings needed to bring both sides below 150.
int PairDistance(int dx, int dy);
// Direction of (dx, dy) in 128 steps per turn; 16 for (0, 0).
int PairAngle(int dx, int dy);

}  // namespace tavrin

namespace tavrin {

// Checks that size bytes hold a complete FeatureTemplate: a known capacity code, a count
// that the layout can hold, and every byte the count and flags imply. Returns nullptr when
// the template is sound, else a short reason.
const char *CheckTemplate(const std::uint8_t *bytes, std::size_t size);

}  // namespace tavrin
