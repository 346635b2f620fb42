#include "platform/ModuleVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/DriverModule.h"
#include "platform/posix/ModuleSearch.h"

// POSIX driver modules carry their file version in an ELF note: name "Tavrin", type 1, and a
// descriptor of six little-endian words (signature, structure version, version high word pair,
// version low word pair, translation count, first translation). The file is read, never loaded,
// and every offset in it is checked against the file size before use.

namespace tavrin::platform {

namespace {

constexpr std::uint64_t kMaxModuleFileSize = 64u << 20;  // larger files are not driver modules
constexpr std::uint32_t kSectionNote = 7;                // SHT_NOTE
constexpr std::uint32_t kSegmentNote = 4;                // PT_NOTE
constexpr std::uint32_t kVersionNoteType = 1;
constexpr char kVersionNoteName[] = "Tavrin";  // with its NUL: 7 bytes

struct Bytes {
    const std::uint8_t *data;
    std::uint64_t size;

    // A field of n bytes at offset lies wholly inside the file.
    bool Holds(std::uint64_t offset, std::uint64_t n) const { return offset <= size && n <= size - offset; }
    std::uint16_t U16(std::uint64_t at) const { return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)); }
    std::uint32_t U32(std::uint64_t at) const {
        return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
               (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
    }
    std::uint64_t U64(std::uint64_t at) const {
        return static_cast<std::uint64_t>(U32(at)) | (static_cast<std::uint64_t>(U32(at + 4)) << 32);
    }
};

bool ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::uint64_t>(st.st_size) <= kMaxModuleFileSize;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);  // a file that shrank while being read is parsed as far as it goes
    }
    close(fd);
    return ok;
}

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align) { return (value + align - 1) / align * align; }

// Walks the notes in [offset, offset + size); true when the version note was found.
bool ScanNotes(const Bytes &file, std::uint64_t offset, std::uint64_t size, std::uint64_t align,
               ModuleFileVersion &version) {
    if (!file.Holds(offset, size)) return false;
    const std::uint64_t end = offset + size;
    std::uint64_t pos = offset;
    while (end - pos >= 12) {
        const std::uint64_t nameSize = file.U32(pos);
        const std::uint64_t descSize = file.U32(pos + 4);
        const std::uint32_t type = file.U32(pos + 8);
        const std::uint64_t nameAt = pos + 12;
        const std::uint64_t descAt = nameAt + AlignUp(nameSize, align);
        const std::uint64_t next = descAt + AlignUp(descSize, align);
        if (descAt > end || next > end || descSize > end - descAt) return false;
        if (type == kVersionNoteType && nameSize == sizeof kVersionNoteName &&
            std::memcmp(file.data + nameAt, kVersionNoteName, sizeof kVersionNoteName) == 0 && descSize >= 24) {
            version.signature = file.U32(descAt);
            const std::uint32_t high = file.U32(descAt + 8);
            const std::uint32_t low = file.U32(descAt + 12);
            version.major = static_cast<std::uint16_t>(high >> 16);
            version.minor = static_cast<std::uint16_t>(high & 0xFFFF);
            version.build = static_cast<std::uint16_t>(low >> 16);
            version.revision = static_cast<std::uint16_t>(low & 0xFFFF);
            version.hasTranslation = file.U32(descAt + 16) > 0;
            return true;
        }
        if (next <= pos) return false;
        pos = next;
    }
    return false;
}

bool ParseElf(const Bytes &file, ModuleFileVersion &version) {
    if (!file.Holds(0, 16) || std::memcmp(file.data, "\x7f" "ELF", 4) != 0) return false;
    const bool is64 = file.data[4] == 2;
    if ((file.data[4] != 1 && !is64) || file.data[5] != 1) return false;  // little-endian only
    const std::uint64_t headerSize = is64 ? 64 : 52;
    if (!file.Holds(0, headerSize)) return false;
    const std::uint64_t phOff = is64 ? file.U64(32) : file.U32(28);
    const std::uint64_t shOff = is64 ? file.U64(40) : file.U32(32);
    const std::uint64_t phEntry = file.U16(is64 ? 54 : 42);
    const std::uint64_t phCount = file.U16(is64 ? 56 : 44);
    const std::uint64_t shEntry = file.U16(is64 ? 58 : 46);
    const std::uint64_t shCount = file.U16(is64 ? 60 : 48);

    // Section headers first (they survive ordinary stripping), then the note segments.
    const std::uint64_t shNeed = is64 ? 64 : 40;  // whole Elf64_Shdr / Elf32_Shdr
    if (shOff != 0 && shEntry >= shNeed && file.Holds(shOff, shEntry * shCount)) {
        for (std::uint64_t i = 0; i < shCount; ++i) {
            const std::uint64_t at = shOff + i * shEntry;
            if (file.U32(at + 4) != kSectionNote) continue;
            const std::uint64_t offset = is64 ? file.U64(at + 24) : file.U32(at + 16);
            const std::uint64_t size = is64 ? file.U64(at + 32) : file.U32(at + 20);
            const std::uint64_t align = (is64 ? file.U64(at + 48) : file.U32(at + 32)) == 8 ? 8 : 4;
            if (ScanNotes(file, offset, size, align, version)) return true;
        }
    }
    const std::uint64_t phNeed = is64 ? 56 : 32;
    if (phOff != 0 && phEntry >= phNeed && file.Holds(phOff, phEntry * phCount)) {
        for (std::uint64_t i = 0; i < phCount; ++i) {
            const std::uint64_t at = phOff + i * phEntry;
            if (file.U32(at) != kSegmentNote) continue;
            const std::uint64_t offset = is64 ? file.U64(at + 8) : file.U32(at + 4);
            const std::uint64_t size = is64 ? file.U64(at + 32) : file.U32(at + 16);
            const std::uint64_t align = (is64 ? file.U64(at + 48) : file.U32(at + 28)) == 8 ? 8 : 4;
            if (ScanNotes(file, offset, size, align, version)) return true;
        }
    }
    return false;
}

}  // namespace

// The copy the loader would load is the one whose version counts.
std::string SystemDriverPath(const std::string &fileName) { return FindDriverFile(fileName); }

bool ReadModuleFileVersion(const std::string &path, ModuleFileVersion &version) {
    version = ModuleFileVersion{};
    if (path.empty()) return false;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    const Bytes file{bytes.data(), bytes.size()};
    ModuleFileVersion found;
    if (!ParseElf(file, found)) return false;
    version = found;
    return true;
}

}  // namespace tavrin::platform
