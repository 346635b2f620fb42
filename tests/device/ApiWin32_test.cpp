// The Windows face of the library: the last-error value through GetLastError, and the export
// table of tavrin.dll as an application loading it sees it.
#if defined(_WIN32)
#include <thread>

#include "SimDevice.h"

namespace {

TEST(LastErrorWin32, EveryCallStoresItsResultAsTheThreadsLastError) {
    TAVRIN_HANDLE h = nullptr;
    SetLastError(4242);
    ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK);
    EXPECT_EQ(GetLastError(), 4242u) << "Tavrin_Init leaves it alone";
    VersionInfo version{};
    SetLastError(4242);
    EXPECT_EQ(Tavrin_GetVersion(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_GetVersion(h, &version), TAVRIN_OK);
    EXPECT_EQ(GetLastError(), 0u) << "success is stored too";
    SetLastError(777);
    EXPECT_EQ(Tavrin_GetVersion(nullptr, &version), TAVRIN_ERR_NULL_HANDLE);
    EXPECT_EQ(GetLastError(), 777u) << "a null handle leaves it alone";

    // Per thread: another thread starts from its own value and its failure stays there.
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_ERR_NOT_OPEN);
    EXPECT_EQ(GetLastError(), TAVRIN_ERR_NOT_OPEN);
    uint32_t otherBefore = 1, otherAfter = 0;
    std::thread([&] {
        otherBefore = GetLastError();
        Tavrin_GetVersion(h, nullptr);
        otherAfter = GetLastError();
    }).join();
    EXPECT_NE(otherBefore, TAVRIN_ERR_NOT_OPEN);
    EXPECT_EQ(otherAfter, TAVRIN_ERR_BAD_ARGUMENT);
    SetLastError(99);
    EXPECT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
    EXPECT_EQ(GetLastError(), 99u) << "Tavrin_Terminate leaves it alone";
}

#ifdef TAVRIN_DLL_PATH
template <typename F>
F Proc(HMODULE dll, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
}

// Every name of the module-definition file is found in the DLL, Tavrin_GetLastError is not,
// and the three pairs of names that share a body lead to one address.
TEST(DllExportsWin32, TheDefinitionFileNamesAreExportedUndecorated) {
    HMODULE dll = LoadLibraryExW(std::filesystem::absolute(TAVRIN_DLL_PATH).wstring().c_str(), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(dll, nullptr) << TAVRIN_DLL_PATH;
    std::ifstream def(TAVRIN_DEF_PATH);
    ASSERT_TRUE(def) << TAVRIN_DEF_PATH;
    int names = 0;
    for (std::string line; std::getline(def, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 7, "LIBRARY") == 0 || line.compare(start, 7, "EXPORTS") == 0)
            continue;
        const std::string name = line.substr(start, line.find_first_of(" \t=\r", start) - start);
        EXPECT_NE(GetProcAddress(dll, name.c_str()), nullptr) << name;
        ++names;
    }
    EXPECT_EQ(names, 51);  // 26 Tavrin_*, 12 FPD_*, 13 FCD_*
    EXPECT_EQ(GetProcAddress(dll, "Tavrin_GetLastError"), nullptr);
    EXPECT_EQ(GetProcAddress(dll, "DllMain"), nullptr);
    const char *pairs[3][2] = {{"FCD_GetMatVersion", "FPD_GetExtVersion"},
                               {"FCD_CompareTwo", "FCD_Match2fingerRegion"},
                               {"FCD_Match2finger", "FCD_CompareTwo_Old"}};
    for (const auto &pair : pairs)
        EXPECT_EQ(GetProcAddress(dll, pair[0]), GetProcAddress(dll, pair[1])) << pair[0] << " = " << pair[1];

    // Called through the table, the DLL works on its own state.
    using InitFn = uint32_t (*)(TAVRIN_HANDLE *);
    using GetVersionFn = uint32_t (*)(TAVRIN_HANDLE, VersionInfo *);
    auto init = Proc<InitFn>(dll, "Tavrin_Init");
    auto terminate = Proc<InitFn>(dll, "Tavrin_Terminate");
    auto getVersion = Proc<GetVersionFn>(dll, "Tavrin_GetVersion");
    ASSERT_TRUE(init && terminate && getVersion);
    TAVRIN_HANDLE h = nullptr;
    ASSERT_EQ(init(&h), TAVRIN_OK);
    SetLastError(5);
    EXPECT_EQ(getVersion(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(terminate(&h), TAVRIN_OK);
    EXPECT_TRUE(FreeLibrary(dll));
}
#endif

}  // namespace
#endif
