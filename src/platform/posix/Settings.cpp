#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Platform.h"

// The settings file is only ever named by an absolute path: with no settings directory there
// are no settings (nothing read, nothing written), and never a file in the current directory.
// A file that exists but cannot be read whole (no permission, not a regular file, larger than
// kMaxSettingsFile) reads as empty and is never written over, so that a write cannot lose the
// other sections and keys it holds.

namespace tavrin::platform {

namespace {

constexpr std::size_t kMaxPath = 260;

enum class FileState { kMissing, kRead, kUnreadable };

bool IsAbsolute(const std::string &path) { return !path.empty() && path[0] == '/'; }

// Reads the whole settings file. Opened without blocking, so that a FIFO cannot stall the
// open, and read only when the opened file is a regular one of at most kMaxSettingsFile bytes.
FileState LoadSettingsFile(const std::string &file, std::string &text, struct stat &st) {
    text.clear();
    if (!IsAbsolute(file)) return FileState::kUnreadable;
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileState::kMissing : FileState::kUnreadable;
    FileState state = FileState::kRead;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxSettingsFile) {
        state = FileState::kUnreadable;
    } else {
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t have = 0;
        for (;;) {
            const ssize_t n = read(fd, buffer.data() + have, buffer.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                state = FileState::kUnreadable;
                break;
            }
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
            if (have > kMaxSettingsFile) {  // grew while being read
                state = FileState::kUnreadable;
                break;
            }
            if (have == buffer.size()) buffer.resize(buffer.size() + 4096);
        }
        if (state == FileState::kRead) text.assign(buffer.data(), have);
    }
    close(fd);
    if (state != FileState::kRead) text.clear();
    return state;
}

// A file nobody may write (no write permission bit at all) is read-only for this library even
// where the system would let the caller write it anyway, as it does the superuser.
bool MayReplace(const std::string &file, const struct stat &st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

bool MakeDirectories(const std::string &path) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirectoryOf(const std::string &file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
}

// An absolute directory from the environment variable, else empty.
std::string AbsoluteFromEnvironment(const char *name) {
    const char *value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

std::string SettingsDirectory() {
    // A relative directory would resolve against the current directory: ignored, as a
    // relative $TAVRIN_DRIVER_DIR is, and the next variable is consulted.
    std::string dir = AbsoluteFromEnvironment("TAVRIN_CONFIG_DIR");
    if (dir.empty()) {
        if (std::string xdg = AbsoluteFromEnvironment("XDG_CONFIG_HOME"); !xdg.empty()) {
            dir = JoinPath(xdg, "tavrin");
        } else if (std::string home = AbsoluteFromEnvironment("HOME"); !home.empty()) {
            dir = JoinPath(JoinPath(home, ".config"), "tavrin");
        }
    }
    if (dir.size() > kMaxPath) return {};
    return dir;
}

std::string JoinPath(const std::string &directory, const std::string &name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

int ReadSettingsInt(const std::string &file, const std::string &section, const std::string &key, int defaultValue) {
    std::string text;
    struct stat st {};
    if (LoadSettingsFile(file, text, st) != FileState::kRead) return defaultValue;
    std::string value;
    // A missing key, or one with an empty value, gives the default.
    if (!FindIniValue(text, section, key, value) || value.empty()) return defaultValue;
    return ParseProfileInt(value);
}

bool WriteSettingsString(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value) {
    std::string text;
    struct stat st {};
    const FileState state = LoadSettingsFile(file, text, st);
    if (state == FileState::kUnreadable) return false;
    if (state == FileState::kRead && !MayReplace(file, st)) return false;
    const std::string updated = SetIniValue(text, section, key, value);
    // A file the reader would refuse is not written: the value could never be read back.
    if (updated.size() > kMaxSettingsFile) return false;
    if (!MakeDirectories(DirectoryOf(file))) return false;
    // Write a temporary file beside the target, flush it to disk, then rename over the target:
    // a crash leaves either the old file or the new one, never half of either. The new file
    // keeps the permission bits (and, for the superuser, the owner) of the old one; a new
    // settings file is readable by everyone and writable by its owner.
    std::string temp = file + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    const char *p = updated.data();
    std::size_t left = updated.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (state == FileState::kRead && geteuid() == 0 && (st.st_uid != 0 || st.st_gid != getegid())) {
        // Best effort: a failure leaves the file the superuser's, as any file it writes.
        [[maybe_unused]] const int owned = fchown(fd, st.st_uid, st.st_gid);
    }
    const mode_t mode = state == FileState::kRead ? (st.st_mode & 0777) : 0644;
    if (ok && fchmod(fd, mode) != 0) ok = false;
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(name.data(), file.c_str()) != 0) ok = false;
    if (!ok) unlink(name.data());
    return ok;
}

}  // namespace tavrin::platform
