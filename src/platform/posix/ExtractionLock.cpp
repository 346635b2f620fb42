#include <pthread.h>

#include "platform/Platform.h"

namespace tavrin::platform {

namespace {
// Statically initialised, so it exists before any export can run and needs no constructor.
pthread_mutex_t extractionLock = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

void LockExtraction() { pthread_mutex_lock(&extractionLock); }
void UnlockExtraction() { pthread_mutex_unlock(&extractionLock); }

}  // namespace tavrin::platform
