// tavrin template info FILE: prints a template's header, its minutiae and its CC vector.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "TemplateFiles.h"
#include "tavrin.h"
#include "imageio/ImageFile.h"
#include "template/CCVector.h"
#include "template/FeatureTemplate.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage = "template info FILE";

// Expects the complete template in t. The count and the capacity code are read first because they
// steer what follows: MinutiaOffset depends on the code and CCVectorOffset on the count. In the
// compact layout a header field is printed only while the count is low enough for its bytes not to
// hold minutiae.
void PrintFeatureTemplate(const std::vector<std::uint8_t> &t) {
    const int n = t[kOffCount];
    const int code = t[kOffCapacity];
    const bool compact = code == kCapacityCompact;
    std::printf("format           FeatureTemplate (capacity code %d%s)\n", code, compact ? ", compact 256-byte layout" : "");
    std::printf("minutiae         %d\n", n);
    std::printf("half size        %u x %u (image about %u x %u pixels)\n", ReadU16LE(&t[kOffHalfWidth]),
                ReadU16LE(&t[kOffHalfHeight]), 2u * ReadU16LE(&t[kOffHalfWidth]), 2u * ReadU16LE(&t[kOffHalfHeight]));
    const bool headerFree = !compact || n <= 56;  // compact templates reuse header bytes for minutiae
    if (headerFree) {
        std::printf("reference point  (%d, %d)\n", ReadI16LE(&t[kOffReferenceX]), ReadI16LE(&t[kOffReferenceY]));
    }
    // The flags byte stays readable up to 59 compact minutiae, longer than the reference point,
    // which is given up from 57 on. With 58 minutiae the flags are printed and the reference point
    // is not.
    if (!compact || n < 60) {
        const int flags = t[kOffFlags];
        std::printf("flags            0x%02X%s%s%s\n", flags, (flags & kFlagCCVector) ? " cc-vector" : "",
                    (flags & kFlagExchangeHeader) ? " exchange-header" : "", (flags & kFlagLegacy) ? " legacy" : "");
    }
    std::printf("length           %zu bytes\n", TemplateLength(t.data()));
    std::printf("\n   #   type         x     y   dir  degrees\n");
    for (int i = 0; i < n; ++i) {
        const Minutia m = DecodeMinutia(&t[MinutiaOffset(i, code)]);
        // A full turn has 128 direction steps of 2.8125 degrees, so direction 32 prints as 90.00.
        std::printf("%4d   %-10s %5d %5d  %4d  %7.2f\n", i, m.type == kRidgeEnding ? "ending" : "bifurcation", m.x, m.y,
                    m.direction, m.direction * 2.8125);
    }
    // The count is tested before the flags, so a crowded compact template does not have minutia
    // bytes taken for flags. Compact templates can show a vector with at most 44 minutiae, and the
    // legacy flag rules it out even when the vector flag is set.
    const bool hasVector = (!compact || n <= 44) && (t[kOffFlags] & kFlagCCVector) && !(t[kOffFlags] & kFlagLegacy);
    if (hasVector) {
        std::printf("\nCC vector:");
        const std::uint8_t *v = &t[CCVectorOffset(n)];
        for (int r = 0; r < kCCVectorBytes; ++r) std::printf("%s%4d", r % 16 == 0 ? "\n " : "", DecodeSignMagnitude(v[r]));
        std::printf("\n");
    } else {
        std::printf("\nno CC vector\n");
    }
}

// The header fields of an exchange record (both are big-endian); the minutiae follow as the
// library reads them.
void PrintRecordHeader(const TemplateFile &file) {
    const std::vector<std::uint8_t> &b = file.bytes;
    // Joins two bytes with the high one first, so 0x01 0x2C gives 300, and returns 0 for a field
    // beyond the end of a short record.
    auto u16 = [&b](std::size_t at) { return at + 1 < b.size() ? (b[at] << 8) | b[at + 1] : 0; };
    const bool ansi = file.type == TAVRIN_TEMPLATE_ANSI;
    // The ANSI fields read here lie two bytes further on than in the other record format, hence
    // the paired offsets.
    const std::size_t view = ansi ? 26 : 24;  // the finger view header
    std::printf("record           %s, %zu bytes\n", TemplateTypeName(file.type), b.size());
    std::printf("image            %d x %d pixels, %d x %d pixels per cm\n", u16(ansi ? 16 : 14), u16(ansi ? 18 : 16),
                u16(ansi ? 20 : 18), u16(ansi ? 22 : 20));
    if (view + 3 < b.size())
        std::printf("finger view      position %d, view/impression 0x%02X, quality %d, %d minutiae\n", b[view],
                    b[view + 1], b[view + 2], b[view + 3]);
    std::printf("as read:\n");
}

int RunTemplate(const Args &argsIn) {
    Args args = argsIn;
    if (args.size() != 2 || args[0] != "info") return Usage(kUsage);
    TemplateFile file;
    std::string error;
    if (!ReadTemplateFile(args[1], file, error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitUsage;
    }
    if (file.type != TAVRIN_TEMPLATE_FEATURE600) PrintRecordHeader(file);
    // An exchange record is printed from its internal form, since PrintFeatureTemplate understands
    // only the FeatureTemplate layout.
    PrintFeatureTemplate(file.type == TAVRIN_TEMPLATE_FEATURE600 ? file.bytes : file.internal);
    return kExitOk;
}

}  // namespace
TAVRIN_COMMAND("template", kUsage, "print a template (any format): header, minutiae and CC vector", RunTemplate);
}  // namespace tavrin::cli
