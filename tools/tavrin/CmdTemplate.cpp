// tavrin template info FILE: prints a template's header, its minutiae and its CC vector.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "imageio/ImageFile.h"
#include "template/CCVector.h"
#include "template/FeatureTemplate.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage = "template info FILE";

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
    if (!compact || n < 60) {
        const int flags = t[kOffFlags];
        std::printf("flags            0x%02X%s%s%s\n", flags, (flags & kFlagCCVector) ? " cc-vector" : "",
                    (flags & kFlagExchangeHeader) ? " exchange-header" : "", (flags & kFlagLegacy) ? " legacy" : "");
    }
    std::printf("length           %zu bytes\n", TemplateLength(t.data()));
    std::printf("\n   #   type         x     y   dir  degrees\n");
    for (int i = 0; i < n; ++i) {
        const Minutia m = DecodeMinutia(&t[MinutiaOffset(i, code)]);
        std::printf("%4d   %-10s %5d %5d  %4d  %7.2f\n", i, m.type == kRidgeEnding ? "ending" : "bifurcation", m.x, m.y,
                    m.direction, m.direction * 2.8125);
    }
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

int RunTemplate(const Args &argsIn) {
    Args args = argsIn;
    if (args.size() != 2 || args[0] != "info") return Usage(kUsage);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!io::ReadFileBytes(args[1], bytes, error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitUsage;
    }
    if (const char *why = CheckTemplate(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "tavrin: %s: not a readable template: %s\n", args[1].c_str(), why);
        return kExitUsage;
    }
    PrintFeatureTemplate(bytes);
    return kExitOk;
}

}  // namespace
TAVRIN_COMMAND("template", kUsage, "print a template's header, minutiae and CC vector", RunTemplate);
}  // namespace tavrin::cli
