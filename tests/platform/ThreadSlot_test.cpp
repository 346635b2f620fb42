/*
 * Checks that a ThreadSlot keeps a separate pointer per thread and hands each one left in it to
 * the release callback once. Both tests share one release counter, so each resets it before
 * creating its slot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace tavrin::platform {
namespace {

// Atomic because threads that end together may release their values concurrently.
std::atomic<int> released{0};
void CountRelease(void *value) {
    released.fetch_add(1);
    delete static_cast<int *>(value);
}

TEST(ThreadSlot, EachThreadHasItsValueReleasedWhenItEnds) {
    released = 0;
    {
        ThreadSlot slot(CountRelease);
        EXPECT_EQ(slot.Get(), nullptr);
        std::vector<std::thread> threads;
        std::atomic<int> seenOwn{0};
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&slot, &seenOwn, t] {
                EXPECT_EQ(slot.Get(), nullptr);  // nothing leaks in from another thread
                for (int round = 0; round < 100; ++round) {
                    if (slot.Get() == nullptr) slot.Set(new int(t));
                    // Only round 0 allocates; a wrong value in any round returns early, leaving
                    // seenOwn below 8.
                    if (*static_cast<int *>(slot.Get()) != t) return;
                }
                seenOwn.fetch_add(1);
            });
        for (std::thread &th : threads) th.join();
        EXPECT_EQ(seenOwn.load(), 8);
        EXPECT_EQ(released.load(), 8);  // one release per ended thread, none twice

        // The creating thread's value goes with the slot.
        slot.Set(new int(-1));
        EXPECT_EQ(*static_cast<int *>(slot.Get()), -1);
    }
    // Eight releases from the threads plus one from the slot's destructor at the brace above.
    EXPECT_EQ(released.load(), 9);
}

TEST(ThreadSlot, AThreadEndingWithoutAValueReleasesNothing) {
    released = 0;
    ThreadSlot slot(CountRelease);
    std::thread([&slot] { EXPECT_EQ(slot.Get(), nullptr); }).join();
    EXPECT_EQ(released.load(), 0);
}

}  // namespace
}  // namespace tavrin::platform
