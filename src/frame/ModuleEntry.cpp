// The Windows module entry point. Loading the module only starts the application object,
// whose start-up does nothing beyond reporting success; the extraction lock is created by
// static initialisation. Nothing else happens at load or unload.
#if defined(_WIN32)
#include <windows.h>

namespace {

struct TavrinApp {
    bool InitInstance() { return true; }
};

TavrinApp theApp;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return theApp.InitInstance() ? TRUE : FALSE;
    return TRUE;
}
#endif
