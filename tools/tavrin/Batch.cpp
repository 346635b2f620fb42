/*
 * Spreads indexed work over threads, wraps one extractor per worker and draws a progress line with
 * a time estimate. The threads in ParallelFor share two atomic counters, one handing out indices
 * and one counting finished items, plus a failure list behind a mutex. Extraction is a strict
 * cycle of release, configure, run and release on the state that the WorkerExtractor owns, so one
 * object must not be used by two threads at once.
 */
#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "quality/RateImageQuality.h"

namespace tavrin::cli {

unsigned WorkerCount(unsigned requested) {
    if (requested > 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the core count is unknown, so the result is kept at 1
    // or more.
    return cores > 0 ? cores : 1;
}

std::vector<std::size_t> ParallelFor(std::size_t count, unsigned workers,
                                     const std::function<void(std::size_t, unsigned)> &work,
                                     const std::function<void(std::size_t)> &progress) {
    // No more threads than items: 8 workers for 3 items become 3. A count of 0 still leaves one
    // worker, which draws index 0, sees it is not below 0 and returns.
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(std::max<std::size_t>(count, 1))));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex failedMutex;
    std::vector<std::size_t> failed;
    auto body = [&](unsigned worker) {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count) return;
            try {
                work(index, worker);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failedMutex);
                failed.push_back(index);
            }
            // Items that threw are counted too, so the total still reaches count.
            const std::size_t finished = done.fetch_add(1) + 1;
            // Progress is reported from the first worker only, so the callback needs no lock.
            if (progress && worker == 0) progress(finished);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(body, w);
    // The calling thread acts as worker 0, so progress callbacks run on the caller's thread.
    body(0);
    for (std::thread &t : threads) t.join();
    // Other workers may finish after worker 0's last report, so the final total is sent once all
    // have joined.
    if (progress) progress(done.load());
    std::sort(failed.begin(), failed.end());
    return failed;
}

struct WorkerExtractor::State {
    ExtractorState extractor;
};

WorkerExtractor::WorkerExtractor() : state_(new State) {}
WorkerExtractor::~WorkerExtractor() { delete state_; }

Extracted WorkerExtractor::Extract(const std::uint8_t *pixels, std::int32_t width, std::int32_t height, bool rate) {
    constexpr std::int32_t kCapacity = 600;
    Extracted out;
    ExtractorState &state = state_->extractor;
    ReleaseExtractor(state);
    // A failed configuration returns the default result of -1 with an empty template.
    if (ConfigureExtractor(state, width, height, 500, kCapacity) != kConfigureOk) return out;
    std::vector<std::uint8_t> buffer(kCapacity, 0);
    std::int32_t length = 0;
    out.result = RunExtraction(state, pixels, buffer.data(), &length);
    // Released before the result is checked, so success and failure both free the state.
    ReleaseExtractor(state);
    if (out.result != kExtractOk) return out;
    buffer.resize(static_cast<std::size_t>(std::clamp(length, 0, kCapacity)));
    out.featureTemplate = std::move(buffer);
    if (rate) out.quality = RateImageQuality(width, height, pixels, out.featureTemplate.data());
    return out;
}

namespace {
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Progress::Progress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), enabled_(isatty(2) != 0), start_(Now()) {}

Progress::~Progress() { Finish(); }

void Progress::Update(std::size_t done) {
    if (!enabled_ || finished_) return;
    const double now = Now();
    // The first draw passes because lastDraw_ starts negative, and the last because done has
    // reached total_.
    if (done < total_ && lastDraw_ >= 0.0 && now - lastDraw_ < 0.1) return;
    lastDraw_ = now;
    const double elapsed = now - start_;
    const double rate = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
    // The min keeps the unsigned subtraction from wrapping if done exceeds total_. With 100 of 400
    // done in 20 s, the rate is 5/s and 60 s remain, shown as 1:00.
    const double left = rate > 0.0 ? static_cast<double>(total_ - std::min(done, total_)) / rate : 0.0;
    const long secs = static_cast<long>(left + 0.5);
    std::fprintf(stderr, "\r%s %zu/%zu %.1f/s %ld:%02ld left ", label_.c_str(), done, total_, rate, secs / 60,
                 secs % 60);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!enabled_ || finished_) return;
    finished_ = true;
    std::fprintf(stderr, "\n");
}

}  // namespace tavrin::cli
