#include "common/ScratchArena.h"

#include <algorithm>

namespace tavrin {

namespace {

constexpr std::size_t kAlign = 64;
constexpr std::size_t kFirstBlock = std::size_t{1} << 16;

}  // namespace

void *ScratchArena::Take(std::size_t bytes) {
    const std::size_t need = (std::max<std::size_t>(bytes, 1) + kAlign - 1) & ~(kAlign - 1);
    if (need < bytes) throw std::bad_alloc();  // the rounding wrapped
    // The current block, or a later one kept from a scope given back.
    while (current_ < blocks_.size()) {
        Block &b = blocks_[current_];
        if (b.size - b.used >= need) {
            std::byte *p = b.memory.get() + b.used;
            b.used += need;
            return p;
        }
        if (current_ + 1 == blocks_.size()) break;
        ++current_;
        blocks_[current_].used = blocks_[current_].start;
    }
    // A new block: at least the request, and at least as large as all the others together.
    const std::size_t size = std::max({need, Capacity(), kFirstBlock});
    Block b;
    b.memory.reset(new std::byte[size + kAlign]);  // one alignment's slack for the first byte
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(b.memory.get()) % kAlign;
    b.start = misalignment ? kAlign - misalignment : 0;
    b.size = b.start + size;
    b.used = b.start + need;
    blocks_.push_back(std::move(b));
    current_ = blocks_.size() - 1;
    return blocks_.back().memory.get() + blocks_.back().start;
}

void ScratchArena::Reserve(std::size_t bytes) {
    if (!blocks_.empty() || bytes == 0) return;
    Take(bytes);
    Release({});
}

void ScratchArena::Release(Mark mark) {
    if (blocks_.empty()) return;
    current_ = std::min(mark.block, blocks_.size() - 1);
    for (std::size_t i = current_ + 1; i < blocks_.size(); ++i) blocks_[i].used = blocks_[i].start;
    Block &b = blocks_[current_];
    b.used = std::max(mark.used, b.start);
}

void ScratchArena::Reset() noexcept {
    if (blocks_.size() > 1) {
        // One block of the total size for the next run, the old blocks freed first; without
        // memory for it the arena simply starts empty again.
        const std::size_t total = Capacity();
        blocks_.clear();
        current_ = 0;
        try {
            Take(total);
        } catch (const std::bad_alloc &) {
            blocks_.clear();
        }
    }
    Release({});
}

std::size_t ScratchArena::Capacity() const {
    std::size_t total = 0;
    for (const Block &b : blocks_) total += b.size - b.start;
    return total;
}

}  // namespace tavrin
