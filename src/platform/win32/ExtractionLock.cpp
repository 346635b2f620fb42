#include <windows.h>

#include "platform/Platform.h"

namespace tavrin::platform {

namespace {

// One critical section for the process, created by the module's static initialisation
// (before any export can run) and deleted when the module unloads.
struct ExtractionSection {
    CRITICAL_SECTION section;
    ExtractionSection() { InitializeCriticalSection(&section); }
    ~ExtractionSection() { DeleteCriticalSection(&section); }
};

ExtractionSection extractionLock;

}  // namespace

void LockExtraction() { EnterCriticalSection(&extractionLock.section); }
void UnlockExtraction() { LeaveCriticalSection(&extractionLock.section); }

}  // namespace tavrin::platform
