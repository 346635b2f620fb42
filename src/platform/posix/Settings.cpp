#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Platform.h"

namespace tavrin::platform {

namespace {

constexpr std::size_t kMaxPath = 260;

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

}  // namespace

std::string SettingsDirectory() {
    std::string dir;
    if (const char *env = std::getenv("TAVRIN_CONFIG_DIR"); env && *env) {
        dir = env;
    } else if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        dir = JoinPath(xdg, "tavrin");
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        dir = JoinPath(JoinPath(home, ".config"), "tavrin");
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
    std::ifstream in(file, std::ios::binary);
    if (!in) return defaultValue;
    std::ostringstream text;
    text << in.rdbuf();
    std::string value;
    // A missing key, or one with an empty value, gives the default.
    if (!FindIniValue(text.str(), section, key, value) || value.empty()) return defaultValue;
    return ParseProfileInt(value);
}

bool WriteSettingsString(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            text = buffer.str();
        }
    }
    const std::string updated = SetIniValue(text, section, key, value);
    const std::string dir = DirectoryOf(file);
    if (!MakeDirectories(dir)) return false;
    // Write a temporary file beside the target, flush it to disk, then rename over the target:
    // a crash leaves either the old file or the new one, never half of either.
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
    if (ok && fsync(fd) != 0) ok = false;
    if (fchmod(fd, 0644) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(name.data(), file.c_str()) != 0) ok = false;
    if (!ok) unlink(name.data());
    return ok;
}

}  // namespace tavrin::platform
