#include <windows.h>

#include <new>

#include "platform/Platform.h"

namespace tavrin::platform {

namespace {

// The fiber storage callback receives only the stored pointer, so each thread's value is
// kept together with its release function.
struct Held {
    void *value;
    ThreadSlot::Release release;
};

VOID WINAPI ReleaseHeld(PVOID p) {
    Held *held = static_cast<Held *>(p);
    if (held == nullptr) return;
    if (held->value != nullptr) held->release(held->value);
    delete held;
}

DWORD Index(std::uintptr_t key) { return static_cast<DWORD>(key); }

}  // namespace

// Fiber storage runs its callback on the thread that ends, and for every thread's value when
// the index is freed.
ThreadSlot::ThreadSlot(Release release) : release_(release) {
    const DWORD index = FlsAlloc(ReleaseHeld);
    if (index == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
    key_ = index;
}

ThreadSlot::~ThreadSlot() { FlsFree(Index(key_)); }

void *ThreadSlot::Get() const {
    const Held *held = static_cast<const Held *>(FlsGetValue(Index(key_)));
    return held != nullptr ? held->value : nullptr;
}

void ThreadSlot::Set(void *value) {
    if (Held *held = static_cast<Held *>(FlsGetValue(Index(key_)))) {
        held->value = value;
        return;
    }
    Held *held = new Held{value, release_};
    if (!FlsSetValue(Index(key_), held)) {
        delete held;
        throw std::bad_alloc();
    }
}

}  // namespace tavrin::platform
