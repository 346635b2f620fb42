#include "search/ParallelRange.h"

#include <algorithm>
#include <atomic>

namespace tavrin::search {

unsigned ThreadsFor(int requested, std::size_t count, std::size_t chunk) {
    unsigned threads = requested > 0 ? static_cast<unsigned>(requested) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    const std::size_t chunks = chunk ? (count + chunk - 1) / chunk : 1;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, chunks)));
}

namespace {

// The shared state of one range: the next chunk and whether any chunk failed.
struct Range {
    Range(std::size_t count, std::size_t chunk, const RangeWork &work)
        : count(count), chunk(chunk == 0 ? 1 : chunk), work(work) {}
    // Takes chunks until none is left (or one failed).
    void Drain() {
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
    }
    const std::size_t count, chunk;
    const RangeWork &work;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
};

}  // namespace

struct WorkerPool::Job {
    Job(std::size_t count, std::size_t chunk, const RangeWork &work, unsigned helpers)
        : range(count, chunk, work), wanted(helpers) {}
    Range range;
    unsigned wanted;      // helpers still to take (under the pool's mutex)
    unsigned active = 0;  // helpers working on it (under the pool's mutex)
    std::condition_variable finished;
};

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void WorkerPool::Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        Job *job = waiting_.front();
        if (--job->wanted == 0) waiting_.pop_front();
        ++job->active;
        lock.unlock();
        job->range.Drain();
        lock.lock();
        if (--job->active == 0) job->finished.notify_all();
    }
}

bool WorkerPool::Run(std::size_t count, std::size_t chunk, unsigned threads, const RangeWork &work) {
    const unsigned helpers = threads > 1 ? threads - 1 : 0;
    Job job(count, chunk, work, helpers);
    if (helpers > 0 && count > job.range.chunk) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // As many workers as the largest call has asked for; calls at the same time share
            // them rather than each starting its own.
            try {
                while (workers_.size() < helpers) workers_.emplace_back([this] { Serve(); });
                waiting_.push_back(&job);
            } catch (...) {
                // Fewer helpers, or none; the caller still finishes the range.
            }
        }
        if (helpers == 1) wake_.notify_one();
        else wake_.notify_all();
    }
    job.range.Drain();
    std::unique_lock<std::mutex> lock(mutex_);
    // No helper joins once the caller is done: every chunk has been taken.
    const auto queued = std::find(waiting_.begin(), waiting_.end(), &job);
    if (queued != waiting_.end()) waiting_.erase(queued);
    job.finished.wait(lock, [&job] { return job.active == 0; });
    return !job.range.failed.load();
}

}  // namespace tavrin::search
