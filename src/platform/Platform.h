// The small platform layer: every operating-system service the library uses goes through
// here. One backend per system (posix/, win32/), chosen at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::platform {

// ---- Thread last-error value ---------------------------------------------------------------
void SetLastErrorValue(std::uint32_t value);
std::uint32_t GetLastErrorValue();

// ---- The process-wide extraction lock ------------------------------------------------------
// Created before any export can run, destroyed at unload.
void LockExtraction();
void UnlockExtraction();

class ExtractionLockGuard {
public:
    ExtractionLockGuard() { LockExtraction(); }
    ~ExtractionLockGuard() { UnlockExtraction(); }
    ExtractionLockGuard(const ExtractionLockGuard &) = delete;
    ExtractionLockGuard &operator=(const ExtractionLockGuard &) = delete;
};

// ---- Per-thread storage -------------------------------------------------------------------
// One pointer per thread, released by `release` on the thread that holds it when that thread
// ends. Destroying the slot (at unload or process exit) releases the calling thread's value;
// on Windows the values of every other thread too. Values are never shared between threads.
// (Used instead of thread_local objects with destructors, whose end-of-thread order is not
// reliable under every toolchain's emulated thread storage.)
class ThreadSlot {
public:
    using Release = void (*)(void *value);
    explicit ThreadSlot(Release release);  // std::bad_alloc when the system has no slot left
    ~ThreadSlot();
    ThreadSlot(const ThreadSlot &) = delete;
    ThreadSlot &operator=(const ThreadSlot &) = delete;

    void *Get() const;  // null until this thread sets a value
    // Stores this thread's value (a previous one is not released). Throws std::bad_alloc when
    // it cannot be stored; the value stays the caller's then.
    void Set(void *value);

private:
    Release release_;
    std::uintptr_t key_ = 0;
};

// ---- Settings files ------------------------------------------------------------------------
// The directory that holds the library's settings file (the Windows directory on Windows;
// on POSIX $TAVRIN_CONFIG_DIR, else $XDG_CONFIG_HOME/tavrin, else $HOME/.config/tavrin, each
// variable only when it holds an absolute path). At most 260 characters; empty when none can
// be found, and then there are no settings: a file named by a relative path is neither read
// nor written.
std::string SettingsDirectory();

// A settings file larger than this is treated as unreadable; so is one that is not a regular
// file or that the caller may not read. An unreadable file reads as empty and is never
// written over.
constexpr std::size_t kMaxSettingsFile = std::size_t{1} << 20;

// Joins a directory and a file name with the platform's separator.
std::string JoinPath(const std::string &directory, const std::string &name);

// Integer under [section] key= of an INI file, with the semantics of the Windows profile
// functions: a missing file, section or key, or an empty value, gives the default; otherwise
// the leading digits (decimal, or hex after 0x) are read as far as they go (none reads as 0).
int ReadSettingsInt(const std::string &file, const std::string &section, const std::string &key, int defaultValue);

// Writes key=value under [section], keeping every other section and key, creating the file
// (and its directory) as needed and replacing the file atomically with the same permissions.
// Returns false, changing nothing, when the file cannot be written: when it exists but is
// unreadable, when it is read-only (no write permission for anyone, even where the system
// would let the caller write it), or when the result would exceed kMaxSettingsFile.
bool WriteSettingsString(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value);

}  // namespace tavrin::platform
