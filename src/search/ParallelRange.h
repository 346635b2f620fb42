// Work over an index range on a number of threads: chunks of indices handed out in increasing
// order through one atomic counter, so every thread stays busy until the range is done.
#pragma once

#include <cstddef>
#include <functional>

namespace tavrin::search {

// Thread count for a request: 0 means every core the machine reports; never more than the
// chunks there are.
unsigned ThreadsFor(int requested, std::size_t count, std::size_t chunk);

// Runs work(begin, end) over [0, count) in chunks of `chunk` indices on `threads` threads (the
// calling thread is one of them). Returns false when any call threw (the remaining chunks
// are then skipped); no exception leaves.
bool ParallelRange(std::size_t count, std::size_t chunk, unsigned threads,
                   const std::function<void(std::size_t begin, std::size_t end)> &work);

}  // namespace tavrin::search
