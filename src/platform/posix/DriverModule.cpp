#include "platform/DriverModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif

#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/posix/ModuleSearch.h"

namespace tavrin::platform {

namespace {

bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

std::vector<std::string> DriverSearchDirectories() {
    std::vector<std::string> dirs;
    // A relative or empty $TAVRIN_DRIVER_DIR would resolve against the current directory: ignored.
    if (const char *env = std::getenv("TAVRIN_DRIVER_DIR"); env && env[0] == '/') dirs.emplace_back(env);
    if (std::string installed = InstalledDriverDirectory(); !installed.empty()) dirs.push_back(std::move(installed));
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&OwnAnchor), &info) != 0 && info.dli_fname && info.dli_fname[0] == '/') {
        std::string own = info.dli_fname;
        own.resize(own.rfind('/'));
        dirs.push_back(own.empty() ? std::string("/") : own);
    }
    return dirs;
}

std::string FindDriverFile(const std::string &fileName) {
    const std::string name = PlatformModuleName(fileName);
    for (const std::string &dir : DriverSearchDirectories()) {
        std::string path = dir;
        if (path.back() != '/') path += '/';
        path += name;
        if (IsRegularFile(path)) return path;
    }
    return {};
}

ModuleHandle LoadDriverModule(const std::string &fileName) {
    const std::string path = FindDriverFile(fileName);
    // The first copy found is the one used, as with any library search: a broken copy fails
    // rather than falling through to another one. A bare name (no slash) makes the loader
    // search the system's library path and never the current directory.
    const std::string target = path.empty() ? PlatformModuleName(fileName) : path;
    return dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *FindModuleSymbol(ModuleHandle module, const char *name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

void UnloadDriverModule(ModuleHandle module) {
    if (module) dlclose(module);
}

}  // namespace tavrin::platform
