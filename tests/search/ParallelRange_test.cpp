#include "search/ParallelRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavrin::search {
namespace {

// Every index is visited exactly once, whatever the chunk and thread counts, and the pool
// serves call after call.
TEST(WorkerPool, VisitsEveryIndexOnceForEveryShape) {
    WorkerPool pool;
    struct Case { std::size_t count, chunk; unsigned threads; };
    for (const Case c : {Case{0, 16, 4}, Case{1, 16, 4}, Case{15, 16, 8}, Case{1000, 1, 1}, Case{1000, 7, 3},
                         Case{4096, 16, 15}, Case{333, 0, 6}, Case{50, 16, 64}}) {
        SCOPED_TRACE(testing::Message() << c.count << " / " << c.chunk << " on " << c.threads);
        std::vector<std::atomic<int>> seen(c.count);
        EXPECT_TRUE(pool.Run(c.count, c.chunk, c.threads, [&](std::size_t begin, std::size_t end) {
            ASSERT_LE(begin, end);
            ASSERT_LE(end, c.count);
            for (std::size_t k = begin; k < end; ++k) seen[k].fetch_add(1);
        }));
        for (std::size_t k = 0; k < c.count; ++k) ASSERT_EQ(seen[k].load(), 1) << "index " << k;
    }
}

TEST(WorkerPool, WorkSpreadsOverTheThreadsAsked) {
    WorkerPool pool;
    std::mutex m;
    std::vector<std::thread::id> ids;
    std::atomic<int> inside{0}, most{0};
    pool.Run(64, 1, 4, [&](std::size_t, std::size_t) {
        const int now = ++inside;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside;
        const std::lock_guard<std::mutex> lock(m);
        if (std::find(ids.begin(), ids.end(), std::this_thread::get_id()) == ids.end()) ids.push_back(std::this_thread::get_id());
    });
    EXPECT_GT(most.load(), 1);
    EXPECT_LE(ids.size(), 4u);
    // One thread asked: the caller does it all, with the workers of the earlier call idle.
    std::vector<std::thread::id> alone;
    pool.Run(40, 3, 1, [&](std::size_t, std::size_t) { alone.push_back(std::this_thread::get_id()); });
    ASSERT_EQ(alone.size(), 14u);
    for (const std::thread::id id : alone) EXPECT_EQ(id, std::this_thread::get_id());
}

// A throwing chunk makes the call report failure and stops handing out chunks; the pool
// still serves the next call.
TEST(WorkerPool, AThrowingChunkFailsTheCallOnly) {
    WorkerPool pool;
    std::atomic<int> calls{0};
    const auto throwAtThree = [&](std::size_t begin, std::size_t) {
        ++calls;
        if (begin == 3) throw std::runtime_error("no");
    };
    // On one thread the chunks after the failed one are never run.
    EXPECT_FALSE(pool.Run(10000, 1, 1, throwAtThree));
    EXPECT_EQ(calls.load(), 4);
    EXPECT_FALSE(pool.Run(10000, 1, 4, throwAtThree));
    std::atomic<std::size_t> total{0};
    EXPECT_TRUE(pool.Run(100, 3, 4, [&](std::size_t begin, std::size_t end) { total += end - begin; }));
    EXPECT_EQ(total.load(), 100u);
}

// Calls from several threads at once share the workers and each gets its own range done.
TEST(WorkerPool, ConcurrentCallsEachFinishTheirOwnRange) {
    WorkerPool pool;
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round) {
                std::atomic<long long> sum{0};
                const std::size_t n = 500 + static_cast<std::size_t>(c) * 37 + static_cast<std::size_t>(round);
                if (!pool.Run(n, 5, 1 + static_cast<unsigned>(c % 4) * 3, [&](std::size_t begin, std::size_t end) {
                        for (std::size_t k = begin; k < end; ++k) sum += static_cast<long long>(k);
                    }))
                    ++failures;
                if (sum.load() != static_cast<long long>(n * (n - 1) / 2)) ++failures;
            }
        });
    for (std::thread &t : callers) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace tavrin::search
