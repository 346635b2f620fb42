#include "search/ParallelRange.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tavrin::search {

unsigned ThreadsFor(int requested, std::size_t count, std::size_t chunk) {
    unsigned threads = requested > 0 ? static_cast<unsigned>(requested) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    const std::size_t chunks = chunk ? (count + chunk - 1) / chunk : 1;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, chunks)));
}

bool ParallelRange(std::size_t count, std::size_t chunk, unsigned threads,
                   const std::function<void(std::size_t, std::size_t)> &work) {
    if (chunk == 0) chunk = 1;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto body = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const std::size_t begin = next.fetch_add(chunk);
            if (begin >= count) return;
            try {
                work(begin, std::min(count, begin + chunk));
            } catch (...) {
                failed.store(true);
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(body);
    } catch (...) {
        // No more threads could be started: those running, and this one, finish the range.
    }
    body();
    for (std::thread &t : pool) t.join();
    return !failed.load();
}

}  // namespace tavrin::search
