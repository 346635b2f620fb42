// Work over an index range on a number of threads: chunks of indices handed out in increasing
// order through one atomic counter, so every thread stays busy until the range is done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin::search {

// Thread count for a request: 0 means every core the machine reports; never more than the
// chunks there are.
unsigned ThreadsFor(int requested, std::size_t count, std::size_t chunk);

using RangeWork = std::function<void(std::size_t begin, std::size_t end)>;

// Runs work(begin, end) over [0, count) in chunks of `chunk` indices on `threads` threads (the
// calling thread is one of them), on threads kept by the pool between calls, so that a call
// pays no thread starts: started when first asked for, waiting while idle, joined when the
// pool goes. Run returns false when any call of work threw (the remaining chunks are then
// skipped); no exception leaves. Several calls may run at once and share the workers (as many
// as the largest call asked for, less one); each takes up to threads - 1 of them, and its
// caller works through the range as well, so a call finishes even when no worker is free (or
// none could be started).
class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    bool Run(std::size_t count, std::size_t chunk, unsigned threads, const RangeWork &work);

private:
    struct Job;
    void Serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job *> waiting_;  // jobs that still take helpers
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace tavrin::search
