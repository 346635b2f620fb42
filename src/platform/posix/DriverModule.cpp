#include "platform/DriverModule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/ModuleSearch.h"

// Driver modules are only ever loaded by absolute path. The loader's own search for a bare
// name would follow an empty or relative element of $LD_LIBRARY_PATH (or of a run path) into
// the current directory, where anyone may have left a module of the same name; so the
// library searches a list of absolute directories itself and hands the loader the full path.

namespace tavrin::platform {

namespace {

constexpr int kMaxConfigDepth = 8;          // nesting of "include" lines in the loader configuration
constexpr std::size_t kMaxConfigFile = 64u << 10;  // larger configuration files are not read
constexpr std::size_t kMaxSystemDirectories = 256;

bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsAbsolute(const std::string &dir) { return !dir.empty() && dir[0] == '/'; }

// Anchor for finding the directory of the binary this code is linked into.
void OwnAnchor() {}

// Installed driver modules live in <prefix>/<libdir>/tavrin/drivers. The prefix is known from
// the binary holding this code: the shared library in <prefix>/<libdir>, or a program that
// links this code itself (the tavrin command) in <prefix>/<bindir>. Paths relative to those
// directories come from the build; empty when the binary's own path is unknown.
#ifndef TAVRIN_DRIVERS_FROM_LIBDIR
#define TAVRIN_DRIVERS_FROM_LIBDIR "tavrin/drivers"
#endif
#ifndef TAVRIN_DRIVERS_FROM_BINDIR
#define TAVRIN_DRIVERS_FROM_BINDIR "../lib/tavrin/drivers"
#endif
std::string InstalledDriverDirectory() {
    Dl_info own{};
    if (dladdr(reinterpret_cast<void *>(&OwnAnchor), &own) == 0 || !own.dli_fbase) return {};
    bool inProgram = false;
#if defined(__linux__)
    // The main program is the object that holds the program headers the kernel mapped.
    Dl_info program{};
    const unsigned long phdr = getauxval(AT_PHDR);
    inProgram = phdr != 0 && dladdr(reinterpret_cast<void *>(phdr), &program) != 0 && program.dli_fbase == own.dli_fbase;
#endif
    std::string file;
    if (inProgram) {
        // dladdr names the program as it was started (argv[0], maybe relative): ask the kernel.
        char buffer[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) file.assign(buffer, static_cast<std::size_t>(n));
    } else if (own.dli_fname) {
        file = own.dli_fname;
    }
    if (file.empty() || file[0] != '/') return {};
    file.resize(file.rfind('/') + 1);
    return file + (inProgram ? TAVRIN_DRIVERS_FROM_BINDIR : TAVRIN_DRIVERS_FROM_LIBDIR);
}

std::string OwnDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&OwnAnchor), &info) == 0 || !info.dli_fname || info.dli_fname[0] != '/')
        return {};
    std::string own = info.dli_fname;
    own.resize(own.rfind('/'));
    return own.empty() ? std::string("/") : own;
}

// Appends the absolute elements of a colon-separated list; empty and relative ones (which
// name the current directory or lie below it) are skipped.
void AddPathList(const char *list, std::vector<std::string> &dirs) {
    if (!list) return;
    const std::string text = list;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        std::string dir = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (IsAbsolute(dir)) dirs.push_back(std::move(dir));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
}

bool ReadSmallFile(const std::string &path, std::string &text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxConfigFile;
    text.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxConfigFile) ok = false;
    }
    close(fd);
    return ok;
}

// The directories of the dynamic loader's configuration file: one or more per line
// (separated by blanks, colons or commas, an "=TYPE" suffix dropped), "include PATTERN" lines
// read in place (a relative pattern is taken from the including file's directory), "hwcap"
// lines and comments ignored. Only absolute directories count.
void AddLoaderConfig(const std::string &file, int depth, std::vector<std::string> &dirs) {
    std::string text;
    if (depth > kMaxConfigDepth || !ReadSmallFile(file, text)) return;
    std::size_t start = 0;
    while (start < text.size() && dirs.size() < kMaxSystemDirectories) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::vector<std::string> words;
        std::size_t p = 0;
        while (p < line.size()) {
            const std::size_t b = line.find_first_not_of(" \t\r:,", p);
            if (b == std::string::npos) break;
            const std::size_t e = std::min(line.find_first_of(" \t\r:,", b), line.size());
            words.push_back(line.substr(b, e - b));
            p = e;
        }
        if (words.empty() || words[0] == "hwcap") continue;
        if (words[0] == "include") {
            for (std::size_t w = 1; w < words.size(); ++w) {
                std::string pattern = words[w];
                if (!IsAbsolute(pattern)) pattern = file.substr(0, file.rfind('/') + 1) + pattern;
                glob_t found{};
                if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
                    for (std::size_t i = 0; i < found.gl_pathc; ++i) AddLoaderConfig(found.gl_pathv[i], depth + 1, dirs);
                }
                globfree(&found);
            }
            continue;
        }
        for (std::string &word : words) {
            if (const auto eq = word.find('='); eq != std::string::npos) word.resize(eq);
            if (IsAbsolute(word)) dirs.push_back(std::move(word));
        }
    }
}

}  // namespace

std::string PlatformModuleName(const std::string &fileName) {
    std::string base = fileName;
    const auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (base.size() > 4) {
        std::string ext = base.substr(base.size() - 4);
        for (char &c : ext) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
        if (ext == ".dll") base.resize(base.size() - 4);
    }
    return "lib" + base + ".so";
}

std::vector<std::string> SystemLibraryDirectories() {
    std::vector<std::string> dirs;
    // The loader ignores $LD_LIBRARY_PATH in set-user-ID and similar programs; so do we.
    if (getauxval(AT_SECURE) == 0) AddPathList(std::getenv("LD_LIBRARY_PATH"), dirs);
    AddLoaderConfig("/etc/ld.so.conf", 0, dirs);
    // The loader's built-in directories, searched after its configuration.
#ifdef TAVRIN_LIBRARY_ARCHITECTURE
    for (const char *root : {"/lib/", "/usr/lib/"}) dirs.push_back(std::string(root) + TAVRIN_LIBRARY_ARCHITECTURE);
#endif
    if (sizeof(void *) == 8) {
        dirs.emplace_back("/lib64");
        dirs.emplace_back("/usr/lib64");
    }
    dirs.emplace_back("/lib");
    dirs.emplace_back("/usr/lib");
    return dirs;
}

std::vector<std::string> DriverSearchDirectories() {
    std::vector<std::string> dirs;
    // A relative or empty $TAVRIN_DRIVER_DIR would resolve against the current directory: ignored.
    if (const char *env = std::getenv("TAVRIN_DRIVER_DIR"); env && IsAbsolute(env)) dirs.emplace_back(env);
    if (std::string installed = InstalledDriverDirectory(); !installed.empty()) dirs.push_back(std::move(installed));
    if (std::string own = OwnDirectory(); !own.empty()) dirs.push_back(std::move(own));
    const std::vector<std::string> system = SystemLibraryDirectories();
    dirs.insert(dirs.end(), system.begin(), system.end());
    // Each directory once, in the order of its first appearance.
    std::vector<std::string> unique;
    for (std::string &dir : dirs) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (std::find(unique.begin(), unique.end(), dir) == unique.end()) unique.push_back(std::move(dir));
    }
    return unique;
}

std::string FindDriverFile(const std::string &fileName) {
    const std::string name = PlatformModuleName(fileName);
    for (const std::string &dir : DriverSearchDirectories()) {
        const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
        if (IsRegularFile(path)) return path;
    }
    return {};
}

ModuleHandle LoadDriverModule(const std::string &fileName) {
    // The first copy found is the one used, as with any library search: a broken copy fails
    // rather than falling through to another one. Never a bare name: see above.
    const std::string path = FindDriverFile(fileName);
    if (path.empty()) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *FindModuleSymbol(ModuleHandle module, const char *name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

void UnloadDriverModule(ModuleHandle module) {
    if (module) dlclose(module);
}

}  // namespace tavrin::platform
