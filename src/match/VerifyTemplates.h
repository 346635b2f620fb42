// Threshold-deciding verifications built on CompareTemplates.
#pragma once

#include <cstdint>

namespace tavrin {

// Verification score thresholds by security level 0..9: a verification passes when the
// score is strictly greater.
constexpr int kVerifyLevels = 10;
extern const std::int32_t kVerifyThresholds[kVerifyLevels];

constexpr int kVerifyPass = 0;
constexpr int kVerifyOne2OneFail = 103;
constexpr int kVerifyNoMatch = 104;
constexpr int kVerifyBadLevel = 109;

// Both directions must score above the level's threshold: 0, 103, or 109 for a level above 9.
int VerifyOne2One(const std::uint8_t *a, const std::uint8_t *b, std::uint32_t level);

// The probe against two enrolled templates, the better direction of each: 0 when either
// passes, else 104. A level outside 0..9 is refused with 104 before anything is compared.
int VerifyEnrolled(const std::uint8_t *enrolledA, const std::uint8_t *enrolledB, const std::uint8_t *probe,
                   std::int32_t level);

}  // namespace tavrin
