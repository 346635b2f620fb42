// Batch work of the command: images extracted on every core, each worker with an extractor
// state of its own (the library's locked entries keep their process-wide lock and are not
// used here), and a progress line on stderr when stderr is a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::cli {

// Worker count for --threads: 0 or absent means every core the machine reports.
unsigned WorkerCount(unsigned requested);

// Runs work(index, worker) for every index in 0..count-1 on `workers` threads (indices handed
// out in increasing order; worker is 0..workers-1, so per-worker state can be kept in a vector).
// Exceptions are caught per index and reported as a failure of that index through the return
// value: the indices whose work threw, in increasing order.
std::vector<std::size_t> ParallelFor(std::size_t count, unsigned workers,
                                     const std::function<void(std::size_t index, unsigned worker)> &work,
                                     const std::function<void(std::size_t done)> &progress = {});

// One image's extraction: result 0 or the extractor's result code, the FeatureTemplate bytes
// (capacity 600, trimmed to the template's length) and the quality rating 0..99.
struct Extracted {
    std::int32_t result = -1;
    std::vector<std::uint8_t> featureTemplate;
    std::int32_t quality = 0;
};

// An extractor of one worker: its own state, configured per image size.
class WorkerExtractor {
public:
    WorkerExtractor();
    ~WorkerExtractor();
    WorkerExtractor(const WorkerExtractor &) = delete;
    WorkerExtractor &operator=(const WorkerExtractor &) = delete;
    // Extracts a template from a width x height grey image (500 dpi); rates it when rate is set.
    Extracted Extract(const std::uint8_t *pixels, std::int32_t width, std::int32_t height, bool rate = true);

private:
    struct State;
    State *state_;
};

// "label 120/800 15.2/s 0:44 left" on stderr, redrawn at most ten times a second, only when
// stderr is a terminal; Finish() ends the line.
class Progress {
public:
    Progress(std::string label, std::size_t total);
    ~Progress();
    void Update(std::size_t done);
    void Finish();

private:
    std::string label_;
    std::size_t total_;
    bool enabled_;
    bool finished_ = false;
    double start_;
    double lastDraw_ = -1.0;
};

}  // namespace tavrin::cli
