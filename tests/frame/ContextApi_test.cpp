/*
 * Checks the life of a context handle, its settings and the per-thread last-error value, then the
 * functions that free returned images and templates. Tests on the fixture get a new context each,
 * so changed settings do not carry over, while the lifecycle tests call init and terminate
 * themselves. The release tests pass a null handle throughout. One of them hands ReleaseTemplates
 * a callback that records each block in namespace-level vectors, which have to be cleared and
 * given a read size before the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <thread>
#include <vector>

#include "frame/Ownership.h"
#include "common/LastError.h"
#include "tavrin.h"

using namespace tavrin;

namespace {

class ContextApi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK); }
    void TearDown() override {
        // TearDown still runs when the assertion in SetUp fails, and h may be null then.
        if (h) Tavrin_Terminate(&h);
    }
    TAVRIN_HANDLE h = nullptr;
};

TEST(ContextLifecycle, InitAndTerminateGuardTheHandleVariable) {
    EXPECT_EQ(Tavrin_Init(nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_Terminate(nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    TAVRIN_HANDLE h = reinterpret_cast<TAVRIN_HANDLE>(0x1);  // overwritten by Init
    ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
    EXPECT_EQ(h, nullptr);
    // Terminate has cleared the variable, so a repeat is answered as a null handle; a null pointer
    // to the variable is a bad argument instead.
    EXPECT_EQ(Tavrin_Terminate(&h), TAVRIN_ERR_NULL_HANDLE);
}

TEST(ContextLifecycle, InitAndTerminateLeaveTheLastErrorAlone) {
    TAVRIN_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(Tavrin_Init(&first), TAVRIN_OK);
    // The null output pointer is a cheap way to plant a known non-zero last error for the checks
    // below.
    ASSERT_EQ(Tavrin_GetVersion(first, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    ASSERT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
    ASSERT_EQ(Tavrin_Init(&second), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
    ASSERT_EQ(Tavrin_Terminate(&second), TAVRIN_OK);
    ASSERT_EQ(Tavrin_Terminate(&first), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
}

TEST(ContextLifecycle, LastErrorBelongsToTheCallingThread) {
    TAVRIN_HANDLE h = nullptr;
    ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK);
    ASSERT_EQ(Tavrin_GetVersion(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    // Starts at a value no check expects, so the comparison with 0 passes only if the thread
    // really stored its reading.
    uint32_t seenByOther = 99;
    std::thread([&] {
        VersionInfo v{};
        // Read before this thread makes any other call, so it shows the starting value and not the
        // result of GetVersion.
        seenByOther = Tavrin_GetLastError();
        Tavrin_GetVersion(h, &v);
    }).join();
    EXPECT_EQ(seenByOther, 0u);
#if !defined(_WIN32)  // on Windows, starting and joining a thread resets the value (TlsGetValue)
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
#endif
    Tavrin_Terminate(&h);
}

TEST_F(ContextApi, DefaultsAndVersion) {
    InitInfo info{};
    ASSERT_EQ(Tavrin_GetInitInfo(h, 0, &info), TAVRIN_OK);
    // Compared as raw bytes, so this fixes the order and width of the six fields as well as their
    // defaults; 10000 is DefaultTimeout.
    const uint32_t expected[6] = {0, 10000, 40, 30, 0, 20};
    EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0);
    VersionInfo v{};
    ASSERT_EQ(Tavrin_GetVersion(h, &v), TAVRIN_OK);
    EXPECT_EQ(v.Major, 1u);
    EXPECT_EQ(v.Minor, 2000u);
    EXPECT_EQ(Tavrin_GetInitInfo(h, 1, &info), TAVRIN_ERR_STRUCT_TYPE);
    EXPECT_EQ(Tavrin_GetInitInfo(h, 0, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
}

TEST_F(ContextApi, SetInitInfoChecksInOrderAndChangesNothingWhenRefused) {
    const InitInfo good{7, 20000, 50, 60, 1, 100};
    struct Case {
        InitInfo in;
        uint8_t structType;
        uint32_t expected;
    };
    // Rows with several bad values fix the order of the checks. The fifth has roll option 2 and
    // level 200 and must answer with the roll code, so the roll option is tested before the
    // precheck level.
    const Case cases[] = {
        {{0, 999, 40, 30, 0, 20}, 0, TAVRIN_ERR_TIMEOUT_RANGE},
        {{0, 65536, 40, 30, 0, 20}, 0, TAVRIN_ERR_TIMEOUT_RANGE},
        {{0, 10000, 101, 30, 5, 200}, 0, TAVRIN_ERR_QUALITY_RANGE},  // quality before roll option
        {{0, 10000, 40, 101, 0, 20}, 0, TAVRIN_ERR_QUALITY_RANGE},
        {{0, 10000, 40, 30, 2, 200}, 0, TAVRIN_ERR_ROLL_OPTION},
        {{0, 10000, 40, 30, 1, 101}, 0, TAVRIN_ERR_PRECHECK_LEVEL},
        {{0, 999, 40, 30, 0, 20}, 1, TAVRIN_ERR_STRUCT_TYPE},  // type before ranges
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tavrin_SetInitInfo(h, c.structType, &c.in), c.expected);
        EXPECT_EQ(Tavrin_GetLastError(), c.expected);
        InitInfo now{};
        Tavrin_GetInitInfo(h, 0, &now);
        // A refused 999 or 65536 would show up here if it had been stored before the check.
        EXPECT_EQ(now.DefaultTimeout, 10000u);
    }
    EXPECT_EQ(Tavrin_SetInitInfo(h, 0, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    ASSERT_EQ(Tavrin_SetInitInfo(h, 0, &good), TAVRIN_OK);
    InitInfo now{};
    Tavrin_GetInitInfo(h, 0, &now);
    EXPECT_EQ(std::memcmp(&now, &good, sizeof good), 0);  // Reserved stored unchecked
    // The limits themselves are accepted: 65535 and 1000 for the timeout, 100 and 0 for both
    // qualities. The table above refuses the values just outside, 65536, 999 and 101.
    const InitInfo edge{0, 65535, 100, 100, 0, 0};
    EXPECT_EQ(Tavrin_SetInitInfo(h, 0, &edge), TAVRIN_OK);
    const InitInfo low{0, 1000, 0, 0, 0, 0};
    EXPECT_EQ(Tavrin_SetInitInfo(h, 0, &low), TAVRIN_OK);
}

TEST_F(ContextApi, ContextsAreIndependent) {
    TAVRIN_HANDLE other = nullptr;
    ASSERT_EQ(Tavrin_Init(&other), TAVRIN_OK);
    // Differs from the defaults only in the timeout, the field read back from the other context.
    const InitInfo changed{0, 5000, 40, 30, 0, 20};
    ASSERT_EQ(Tavrin_SetInitInfo(h, 0, &changed), TAVRIN_OK);
    InitInfo info{};
    Tavrin_GetInitInfo(other, 0, &info);
    EXPECT_EQ(info.DefaultTimeout, 10000u);
    Tavrin_Terminate(&other);
}

// Every function that takes the handle itself answers 1 for a null handle and leaves the
// thread's last-error value as it was.
TEST(NullHandle, EveryHandleFunctionReturnsOneAndKeepsTheLastError) {
    TAVRIN_HANDLE h = nullptr;
    ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK);
    ASSERT_EQ(Tavrin_GetVersion(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);  // last error now 2
    Tavrin_Terminate(&h);
    InitInfo info{};
    VersionInfo v{};
    EXPECT_EQ(Tavrin_GetVersion(nullptr, &v), TAVRIN_ERR_NULL_HANDLE);
    EXPECT_EQ(Tavrin_GetInitInfo(nullptr, 0, &info), TAVRIN_ERR_NULL_HANDLE);
    EXPECT_EQ(Tavrin_SetInitInfo(nullptr, 0, &info), TAVRIN_ERR_NULL_HANDLE);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
}

TEST(Release, FreeImageIgnoresTheHandle) {
    ScanImage image{4, 4, 1, static_cast<uint8_t *>(std::malloc(16))};
    EXPECT_EQ(Tavrin_FreeImage(nullptr, &image), TAVRIN_OK);
    EXPECT_EQ(image.Pixels, nullptr);
    // Pixels is null after the first call, so freeing the same image again, or no image at all,
    // still succeeds.
    EXPECT_EQ(Tavrin_FreeImage(nullptr, &image), TAVRIN_OK);
    EXPECT_EQ(Tavrin_FreeImage(nullptr, nullptr), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_OK);
}

// What each release saw: the first bytes of every block, just before it was returned.
std::vector<std::vector<uint8_t>> releasedBytes;
// Filled in step with releasedBytes: index i in both describes the same release, in call order.
std::vector<void *> releasedBlocks;
// Bytes copied from each released block; no block passed to WatchingRelease may be shorter than
// this.
std::size_t watchSize = 0;

void WatchingRelease(void *p) {
    releasedBlocks.push_back(p);
    const uint8_t *b = static_cast<const uint8_t *>(p);
    // The copy has to come before the free, since the contents may not be read afterwards.
    releasedBytes.emplace_back(b, b + watchSize);
    std::free(p);
}

TEST(Release, FreeTemplatesZeroesEveryTemplateBeforeReleasingIt) {
    TemplateSet set{};
    set.TemplateType = 2;
    set.Count = 2;
    // The watcher reads 64 bytes of every block it sees, the array included.
    set.Entries = static_cast<TemplateEntry *>(std::malloc(std::max<std::size_t>(64, 2 * sizeof(TemplateEntry))));
    // Keeps the data pointers, because the set no longer leads to them once its array is released.
    void *blocks[2];
    for (int i = 0; i < 2; ++i) {
        set.Entries[i] = {static_cast<uint32_t>(i), 64, static_cast<uint8_t *>(std::malloc(64))};
        // A non-zero fill, so the zeros found later can only come from ReleaseTemplates.
        std::memset(set.Entries[i].Data, 0x5A, 64);
        blocks[i] = set.Entries[i].Data;
    }
    releasedBytes.clear();
    releasedBlocks.clear();
    // Equals the template size and the smallest size of the array block, so the watcher stays
    // inside all three blocks.
    watchSize = 64;
    ReleaseTemplates(&set, WatchingRelease);
    ASSERT_EQ(releasedBlocks.size(), 3u);  // two templates, then the array
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(releasedBlocks[i], blocks[i]);
        EXPECT_EQ(releasedBytes[i], std::vector<uint8_t>(64, 0));
    }
    EXPECT_EQ(set.Entries, nullptr);
    // Entries is null by now, and the unchanged number of recorded blocks shows that nothing is
    // released twice.
    ReleaseTemplates(&set, WatchingRelease);  // second call: nothing to do
    EXPECT_EQ(releasedBlocks.size(), 3u);
    TemplateSet empty{};
    EXPECT_EQ(Tavrin_FreeTemplates(nullptr, &empty), TAVRIN_OK);
    EXPECT_EQ(Tavrin_FreeTemplates(nullptr, nullptr), TAVRIN_OK);
}

TEST(Release, FreeSegImageReleasesOnlyTheCountedFingers) {
    SegmentedImage seg{};
    seg.Count = 1;
    // Room for two fingers while Count is 1; calloc leaves the second with zeroed fields, and only
    // the first gets pixels.
    seg.Fingers = static_cast<SegmentedFinger *>(std::calloc(2, sizeof(SegmentedFinger)));
    seg.Fingers[0].Pixels = static_cast<uint8_t *>(std::malloc(100));
    EXPECT_EQ(Tavrin_FreeSegImage(nullptr, &seg), TAVRIN_OK);
    EXPECT_EQ(seg.Fingers, nullptr);
    EXPECT_EQ(Tavrin_FreeSegImage(nullptr, &seg), TAVRIN_OK);
}

}  // namespace
