// The eight neighbour slots of a minutia packed for the local comparison, so that all slots
// of an A minutia are tested against the slots of a B minutia with a few vector operations.
//
// Every agreement test is a range test "0 <= high - value <= span" on one unsigned lane:
//   distance:             |dA - dB| <= tolD          <=>  (dA + tolD) - dB   in 0..2 tolD
//   relative angle:       |fold(rA - rB)| <= tolA    <=>  (rA + tolA - rB) mod 128  in 0..2 tolA
//   direction difference: |fold(ddA - ddB)| <= 8     <=>  (ddA + 8 - ddB) mod 128   in 0..16
// (fold of a difference of two values in -128..128 is its circular distance modulo 128, and
// a circular distance up to t is exactly a residue 0..2t after adding t.) Distances take
// 16-bit lanes, angles and direction differences 8-bit lanes, two B rotations per vector.
// Angles and direction differences are stored doubled (modulo 256): the byte wrap-around
// then does the modulo 128, since 2 x mod 256 = 2 (x mod 128); the residues, spans and
// angle tolerances of those lanes are twice the values above.
// Empty slots carry distances that can never agree.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/WideVectors.h"
#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// Distances of at most this many pixels (all of them in the nearest structure) also fit
// byte lanes: the range test "(dA + tolD - dB) mod 256 <= 2 tolD" is then exact, because
// dA + tolD - dB stays above 2 tolD - 256. Each dA agrees with dB in dA - tolD .. dA + tolD
// (mod 256), and together these cover 249..255 and 0..240, so an empty B slot reads 244 and
// an empty A slot asks for 245 with a span of 0: neither ever agrees.
constexpr int kByteDistanceLimit = 220;
constexpr std::uint8_t kEmptyBDistanceByte = 244;
constexpr std::uint8_t kEmptyADistanceByte = 245;

// The span of the doubled direction difference residues: 2 (2 limit).
constexpr int kDoubledDirectionSpan = 4 * MatcherParams::kDirectionDiffLimit;

// A-side: slot s in lane s (and again in lane 8 + s of the byte lanes).
struct ASlotLanes {
    alignas(16) std::int16_t distHigh[8];   // dA + tolD; empty slot: 0x7000
    alignas(16) std::int16_t distSpan[8];   // 2 tolD; empty slot: 0
    alignas(16) std::uint8_t angleHigh[16]; // 2 (rA + tolA) modulo 256
    alignas(16) std::uint8_t angleSpan[16]; // 2 (2 tolA)
    alignas(16) std::uint8_t ddHigh[16];    // 2 (ddA + 8) modulo 256
    alignas(16) std::uint8_t distHighByte[16];  // dA + tolD when every distance fits bytes
    alignas(16) std::uint8_t distSpanByte[16];
    alignas(16) std::uint8_t distTolByte[16];  // tolD (the differences behind the scores)
    alignas(16) std::uint8_t angleTol[16];     // 2 tolA (the doubled residues' centre)
};

// B-side. A rotation by o puts slot (s + o) mod 8 in lane s: for distances that is the
// eight lanes from o on of the doubled row; angles and direction differences are stored as
// rotation pairs, the first rotation in bytes 0..7, the second in bytes 8..15.
constexpr int kRotationPairs[4][2] = {{0, 1}, {7, 2}, {3, 4}, {5, 6}};
struct alignas(32) BSlotLanes {  // whole cache-line halves for the 256-bit loads
    alignas(16) std::int16_t distance[16];  // slots 0..7 twice; empty slot: 0x3FFF
    alignas(16) std::uint8_t angle[4][16];  // 2 rB modulo 256, rotation pairs as in kRotationPairs
    alignas(16) std::uint8_t dd[4][16];     // 2 ddB modulo 256
    alignas(16) std::uint8_t distanceByte[4][16];  // rotation pairs, when every distance fits bytes
    std::uint8_t neighbour[8];       // slot indices
    bool distinctNeighbours = false;  // no neighbour fills two valid slots
};

// Both return whether every valid slot distance of the table is at most kByteDistanceLimit,
// that is, whether the byte lanes of the distances are filled and may be used.
// PackBSlots fills the byte lanes (angles, direction differences, byte distances) of the
// first `rotationPairs` rotation pairs only: the sector variant reads pairs 0 and 1.
bool PackASlots(const MatcherTables &tables, const MatchMinutia *table, int n, ASlotLanes *out);
bool PackBSlots(const MatchMinutia *table, int n, BSlotLanes *out, int rotationPairs = 4);

// Bit s of masks[o] is set when A slot s agrees with B slot (s + o) mod 8 in distance,
// relative angle and direction difference. The sector variant computes only the rotations
// 0, 1 and 7 (the others are set to 0); the nearest variant all eight.
void AgreementMasks(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, std::uint8_t masks[8]);

// The same masks lane by lane without vector instructions (the portable form; the tests
// hold the vector form to it).
void AgreementMasksScalar(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, std::uint8_t masks[8]);

// The masks of AgreementMasks from the bits of the four rotation pairs (RotationPairBits);
// the sector variant does not visit rotation 2 (the second half of pair 1).
inline void MasksFromBits(unsigned r01, unsigned r72, unsigned r34, unsigned r56, bool sectorOnly,
                          std::uint8_t masks[8]) {
    masks[0] = static_cast<std::uint8_t>(r01);
    masks[1] = static_cast<std::uint8_t>(r01 >> 8);
    masks[7] = static_cast<std::uint8_t>(r72);
    masks[2] = static_cast<std::uint8_t>(sectorOnly ? 0 : r72 >> 8);
    masks[3] = static_cast<std::uint8_t>(r34);
    masks[4] = static_cast<std::uint8_t>(r34 >> 8);
    masks[5] = static_cast<std::uint8_t>(r56);
    masks[6] = static_cast<std::uint8_t>(r56 >> 8);
}

// The agreement bits of one rotation pair p lane by lane, reading only that pair's lanes.
unsigned RotationPairBitsScalar(const ASlotLanes &a, const BSlotLanes &b, int p);

// The A side of the agreement test held in registers across the B minutiae it is tested
// against (the portable form keeps a reference to the packed slots).
#if defined(__SSE2__)
struct ASlotRegisters {
    __m128i distHigh, distSpan, angleHigh, angleSpan, ddHigh, distHighByte, distSpanByte;
    explicit ASlotRegisters(const ASlotLanes &a)
        : distHigh(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distHigh))),
          distSpan(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distSpan))),
          angleHigh(_mm_load_si128(reinterpret_cast<const __m128i *>(a.angleHigh))),
          angleSpan(_mm_load_si128(reinterpret_cast<const __m128i *>(a.angleSpan))),
          ddHigh(_mm_load_si128(reinterpret_cast<const __m128i *>(a.ddHigh))),
          distHighByte(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distHighByte))),
          distSpanByte(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distSpanByte))) {}
};
#else
struct ASlotRegisters {
    const ASlotLanes &lanes;
    explicit ASlotRegisters(const ASlotLanes &a) : lanes(a) {}
};
#endif

// Agreement bits of one rotation pair p of kRotationPairs: bits 0..7 for the first
// rotation, 8..15 for the second. Inline: the candidate search calls it for every A-B pair.
inline unsigned RotationPairBits(const ASlotRegisters &a, const BSlotLanes &b, int p) {
#if defined(__SSE2__)
    const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.distance + kRotationPairs[p][0]));
    const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.distance + kRotationPairs[p][1]));
    // Nonzero where the distance is out of range; the signed pack keeps nonzero nonzero.
    const __m128i failD = _mm_packs_epi16(_mm_subs_epu16(_mm_sub_epi16(a.distHigh, d0), a.distSpan),
                                          _mm_subs_epu16(_mm_sub_epi16(a.distHigh, d1), a.distSpan));
    const __m128i failA = _mm_subs_epu8(
        _mm_sub_epi8(a.angleHigh, _mm_load_si128(reinterpret_cast<const __m128i *>(b.angle[p]))), a.angleSpan);
    const __m128i failE = _mm_subs_epu8(_mm_sub_epi8(a.ddHigh, _mm_load_si128(reinterpret_cast<const __m128i *>(b.dd[p]))),
                                        _mm_set1_epi8(kDoubledDirectionSpan));
    const __m128i ok = _mm_cmpeq_epi8(_mm_or_si128(failD, _mm_or_si128(failA, failE)), _mm_setzero_si128());
    return static_cast<unsigned>(_mm_movemask_epi8(ok));
#else
    return RotationPairBitsScalar(a.lanes, b, p);
#endif
}

// RotationPairBits with the distances in byte lanes: valid only when both packs reported
// that every distance fits (the same bits then).
inline unsigned RotationPairBitsByte(const ASlotRegisters &a, const BSlotLanes &b, int p) {
#if defined(__SSE2__)
    auto load = [](const std::uint8_t *v) { return _mm_load_si128(reinterpret_cast<const __m128i *>(v)); };
    const __m128i failD = _mm_subs_epu8(_mm_sub_epi8(a.distHighByte, load(b.distanceByte[p])), a.distSpanByte);
    const __m128i failA = _mm_subs_epu8(_mm_sub_epi8(a.angleHigh, load(b.angle[p])), a.angleSpan);
    const __m128i failE =
        _mm_subs_epu8(_mm_sub_epi8(a.ddHigh, load(b.dd[p])), _mm_set1_epi8(kDoubledDirectionSpan));
    const __m128i ok = _mm_cmpeq_epi8(_mm_or_si128(failD, _mm_or_si128(failA, failE)), _mm_setzero_si128());
    return static_cast<unsigned>(_mm_movemask_epi8(ok));
#else
    return RotationPairBits(a, b, p);
#endif
}

#if TAVRIN_HAS_WIDE
// The A side in both 128-bit halves of 256-bit registers: one operation tests two rotation
// pairs (B's lanes of pairs p and p + 1 lie next to each other).
struct ASlotRegistersWide {
    __m256i distHigh, distSpan, angleHigh, angleSpan, ddHigh, distHighByte, distSpanByte;
    TAVRIN_WIDE explicit ASlotRegistersWide(const ASlotLanes &a)
        : distHigh(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distHigh)))),
          distSpan(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distSpan)))),
          angleHigh(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a.angleHigh)))),
          angleSpan(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a.angleSpan)))),
          ddHigh(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a.ddHigh)))),
          distHighByte(
              _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distHighByte)))),
          distSpanByte(
              _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(a.distSpanByte)))) {}
};

// The test of rotation pairs p and p + 1 (p even) at once, in the lanes of RotationPairBits:
// bytes 0..15 for pair p, 16..31 for pair p + 1, zero where A and B slot agree. Here the
// angle and direction part, joined with the distance part failD.
TAVRIN_WIDE inline __m256i RotationPairsFailWide(const ASlotRegistersWide &a, const BSlotLanes &b, int p,
                                                 __m256i failD) {
    const __m256i angle = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.angle[p]));
    const __m256i dd = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.dd[p]));
    const __m256i failA = _mm256_subs_epu8(_mm256_sub_epi8(a.angleHigh, angle), a.angleSpan);
    const __m256i failE = _mm256_subs_epu8(_mm256_sub_epi8(a.ddHigh, dd), _mm256_set1_epi8(kDoubledDirectionSpan));
    return _mm256_or_si256(failD, _mm256_or_si256(failA, failE));
}

// With the distances in 16-bit lanes.
TAVRIN_WIDE inline __m256i RotationPairFailWide(const ASlotRegistersWide &a, const BSlotLanes &b, int p) {
    // Per 128-bit half the pack joins the first and second rotation of one pair.
    const __m256i d0 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b.distance + kRotationPairs[p][0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.distance + kRotationPairs[p + 1][0])), 1);
    const __m256i d1 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b.distance + kRotationPairs[p][1]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.distance + kRotationPairs[p + 1][1])), 1);
    const __m256i failD = _mm256_packs_epi16(_mm256_subs_epu16(_mm256_sub_epi16(a.distHigh, d0), a.distSpan),
                                             _mm256_subs_epu16(_mm256_sub_epi16(a.distHigh, d1), a.distSpan));
    return RotationPairsFailWide(a, b, p, failD);
}

// With the distances in byte lanes (valid when both packs said they fit).
TAVRIN_WIDE inline __m256i RotationPairFailByteWide(const ASlotRegistersWide &a, const BSlotLanes &b, int p) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b.distanceByte[p]));
    const __m256i failD = _mm256_subs_epu8(_mm256_sub_epi8(a.distHighByte, d), a.distSpanByte);
    return RotationPairsFailWide(a, b, p, failD);
}

// The agreement bits of a test above: bits 0..15 as RotationPairBits(p), 16..31 as (p + 1).
TAVRIN_WIDE inline unsigned AgreementBitsWide(__m256i fail) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(fail, _mm256_setzero_si256())));
}
#endif

// AgreementMasks with the 256-bit tests (byte distances when `bytes`, which needs both packs
// to have said that they fit); only when WideVectorsAvailable(). Builds without the wide
// functions give the 128-bit result.
void AgreementMasksWide(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, bool bytes, std::uint8_t masks[8]);

}  // namespace tavrin
