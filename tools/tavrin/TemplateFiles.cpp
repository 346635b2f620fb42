#include "TemplateFiles.h"

#include <algorithm>
#include <cstring>

#include "imageio/ImageFile.h"
#include "tavrin.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"

namespace tavrin::cli {

namespace {

std::uint32_t ReadU32BE(const std::uint8_t *p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The exchange record type of a file that starts with the record signature: the ISO record
// gives its length in four bytes at offset 8, the ANSI record in two; -1 for no record.
int RecordType(const std::vector<std::uint8_t> &b) {
    if (b.size() < 12 || std::memcmp(b.data(), "FMR\0", 4) != 0) return -1;
    if (ReadU32BE(&b[8]) == b.size()) return TAVRIN_TEMPLATE_ISO;
    if (((b[8] << 8) | b[9]) == static_cast<int>(b.size())) return TAVRIN_TEMPLATE_ANSI;
    return TAVRIN_TEMPLATE_ISO;  // the reader judges it
}

// True when the file begins as one of the image files the command reads (PNM, PNG, TIFF, BMP).
// A FeatureTemplate has no signature of its own, and the header bytes of an image can pass its
// checks (a PGM whose 20th byte happens to be 128), so an image must never be taken for one.
bool LooksLikeImage(const std::vector<std::uint8_t> &b) {
    if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
        (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r' || b[2] == '#'))
        return true;
    if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return true;
    if (b.size() >= 4 && (std::memcmp(b.data(), "II*\0", 4) == 0 || std::memcmp(b.data(), "MM\0*", 4) == 0)) return true;
    return b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
}

}  // namespace

bool ReadTemplateFile(const std::string &path, TemplateFile &file, std::string &error) {
    if (!io::ReadFileBytes(path, file.bytes, error)) return false;
    file.internal.assign(kMaxTemplateBytes, 0);
    const int record = RecordType(file.bytes);
    if (record >= 0) {
        file.type = static_cast<std::uint32_t>(record);
        const int r = record == TAVRIN_TEMPLATE_ANSI ? ReadRecordType0(file.bytes, file.internal)
                                                     : ReadRecordType1(file.bytes, file.internal);
        if (r != kRecordOk) {
            error = path + ": not a readable " + TemplateTypeName(file.type) + " record" +
                    (r == kRecordOutOfRange ? " (a minutia lies outside its image)" : "");
            return false;
        }
        return true;
    }
    if (LooksLikeImage(file.bytes)) {
        error = path + ": an image file, not a template";
        return false;
    }
    if (const char *why = CheckTemplate(file.bytes.data(), file.bytes.size())) {
        error = path + ": not a readable template: " + why;
        return false;
    }
    file.type = TAVRIN_TEMPLATE_FEATURE600;
    std::copy_n(file.bytes.begin(), std::min(file.bytes.size(), file.internal.size()), file.internal.begin());
    return true;
}

const char *TemplateTypeName(std::uint32_t type) {
    switch (type) {
        case TAVRIN_TEMPLATE_ANSI: return "ANSI INCITS 378";
        case TAVRIN_TEMPLATE_ISO: return "ISO/IEC 19794-2";
        default: return "FeatureTemplate";
    }
}

}  // namespace tavrin::cli
