#include <pthread.h>

#include <new>

#include "platform/Platform.h"

namespace tavrin::platform {

// pthread keys run their destructor with the value on the thread that ends.
ThreadSlot::ThreadSlot(Release release) : release_(release) {
    pthread_key_t key;
    if (pthread_key_create(&key, release) != 0) throw std::bad_alloc();
    key_ = static_cast<std::uintptr_t>(key);
}

ThreadSlot::~ThreadSlot() {
    const pthread_key_t key = static_cast<pthread_key_t>(key_);
    // Other threads' values cannot be reached from here; they stay with their threads.
    if (void *value = pthread_getspecific(key)) release_(value);
    pthread_key_delete(key);
}

void *ThreadSlot::Get() const { return pthread_getspecific(static_cast<pthread_key_t>(key_)); }

void ThreadSlot::Set(void *value) {
    if (pthread_setspecific(static_cast<pthread_key_t>(key_), value) != 0) throw std::bad_alloc();
}

}  // namespace tavrin::platform
