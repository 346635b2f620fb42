// Reusable working memory for the stages of one run. A run takes its buffers from the arena
// one after another and gives them back in the reverse order (scopes); the memory itself is
// kept for the next run. When a run needs more than the arena holds, further blocks are added
// for it, and at its end they are merged into one block of the total size, so that repeated
// runs of one geometry take nothing from the heap after the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tavrin {

class ScratchArena {
public:
    ScratchArena() = default;
    // A copy starts empty: the memory belongs to one owner.
    ScratchArena(const ScratchArena &) {}
    ScratchArena &operator=(const ScratchArena &) { return *this; }

    // Uninitialised bytes, aligned to 64. Throws std::bad_alloc.
    void *Take(std::size_t bytes);
    // Makes sure the arena holds at least `bytes` in one block before anything is taken, so
    // that a use whose total is known up front needs a single allocation.
    void Reserve(std::size_t bytes);

    struct Mark {
        std::size_t block = 0, used = 0;
    };
    Mark Top() const { return {current_, blocks_.empty() ? 0 : blocks_[current_].used}; }
    // Gives back everything taken since the mark (the memory stays with the arena).
    void Release(Mark mark);
    // Gives back everything, and merges the blocks of a run that outgrew the first one.
    void Reset() noexcept;
    // Total usable bytes of the blocks.
    std::size_t Capacity() const;

private:
    struct Block {
        std::unique_ptr<std::byte[]> memory;
        std::size_t start = 0;  // first aligned byte
        std::size_t size = 0;   // end of the usable bytes
        std::size_t used = 0;   // first free byte
    };
    std::vector<Block> blocks_;
    std::size_t current_ = 0;
};

// Everything taken from the arena while the scope lives is given back when it ends. A null
// arena makes it a no-op.
class ScratchScope {
public:
    explicit ScratchScope(ScratchArena *arena) : arena_(arena), mark_(arena ? arena->Top() : ScratchArena::Mark{}) {}
    ~ScratchScope() {
        if (arena_) arena_->Release(mark_);
    }
    ScratchScope(const ScratchScope &) = delete;
    ScratchScope &operator=(const ScratchScope &) = delete;

private:
    ScratchArena *arena_;
    ScratchArena::Mark mark_;
};

// n values of a trivial type, from the arena when one is given (valid until the enclosing
// scope gives them back), else from the heap and owned. Filled with `fill` when asked.
template <class T>
class ScratchBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ScratchBuffer(ScratchArena *arena, std::size_t n) : size_(n) {
        if (n == 0) return;
        if (arena) {
            data_ = static_cast<T *>(arena->Take(n * sizeof(T)));
        } else {
            own_.reset(new T[n]);
            data_ = own_.get();
        }
    }
    ScratchBuffer(ScratchArena *arena, std::size_t n, T fill) : ScratchBuffer(arena, n) {
        for (std::size_t i = 0; i < n; ++i) data_[i] = fill;
    }
    ScratchBuffer(const ScratchBuffer &) = delete;
    ScratchBuffer &operator=(const ScratchBuffer &) = delete;

    T *data() { return data_; }
    const T *data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T &operator[](std::size_t i) { return data_[i]; }
    const T &operator[](std::size_t i) const { return data_[i]; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }

private:
    std::unique_ptr<T[]> own_;
    T *data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tavrin
