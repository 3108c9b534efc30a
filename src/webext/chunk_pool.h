#pragma once
// Memory for the body chunks the web-process extension hands to a page. Each chunk is an
// ArrayBuffer of its own over a block of this pool; the block comes back when the engine lets the
// buffer go, and the next chunk reuses it. Fresh memory faults in a page at a time (dear on some
// machines, and the engine gives its own array memory back to the system between downloads);
// recycled blocks are already in. Idle blocks are capped, the rest go back where they came from.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qv::webext {

// Where blocks come from and go back to.
struct BlockMemory {
  void* (*map)(std::size_t size);  // nullptr when there is none
  void (*unmap)(void* data, std::size_t size);
};

class ChunkPool {
 public:
  // Blocks come in powers of two from kMinBlock up: a chunk holds at most twice its size, so the
  // engine, which counts a buffer's length towards its collections, never misjudges it by more.
  static constexpr std::size_t kMinBlock = 64 * 1024;

  class Block {
   public:
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { memory_.unmap(data_, capacity_); }

    std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

   private:
    friend class ChunkPool;
    Block(BlockMemory memory, std::uint8_t* data, std::size_t capacity)
        : memory_(memory), data_(data), capacity_(capacity) {}

    BlockMemory memory_;
    std::uint8_t* data_;
    std::size_t capacity_;
  };
  using BlockPtr = std::unique_ptr<Block>;

  // Takes chunks up to `max_chunk` bytes and keeps at most `idle_cap` bytes of idle blocks.
  ChunkPool(std::size_t max_chunk, std::size_t idle_cap, BlockMemory memory)
      : max_block_(block_size(max_chunk)),
        idle_cap_(idle_cap),
        memory_(memory),
        idle_(static_cast<std::size_t>(std::countr_zero(max_block_ / kMinBlock)) + 1) {}

  // The size of the block a chunk of `size` bytes takes.
  static std::size_t block_size(std::size_t size) { return std::bit_ceil(std::max(size, kMinBlock)); }

  // A block for a chunk of `size` bytes (1 up to max_chunk), an idle one when there is one;
  // nullptr for other sizes or when the system has no memory.
  BlockPtr take(std::size_t size) {
    if (size == 0 || size > max_block_) return nullptr;
    const std::size_t capacity = block_size(size);
    {
      std::lock_guard lock(mutex_);
      auto& idle = idle_[slot(capacity)];
      if (!idle.empty()) {
        BlockPtr b = std::move(idle.back());
        idle.pop_back();
        idle_bytes_ -= capacity;
        return b;
      }
    }
    void* data = memory_.map(capacity);
    if (!data) return nullptr;
    return BlockPtr(new Block(memory_, static_cast<std::uint8_t*>(data), capacity));
  }

  // Keeps the block for a later chunk, or lets it go when the idle blocks would pass the cap. Any
  // thread may give blocks back.
  void give_back(BlockPtr b) {
    if (!b) return;
    std::unique_lock lock(mutex_);
    if (idle_bytes_ + b->capacity() <= idle_cap_) {
      idle_bytes_ += b->capacity();
      idle_[slot(b->capacity())].push_back(std::move(b));
      return;
    }
    lock.unlock();
    b.reset();  // outside the lock
  }

  std::size_t idle_bytes() const {
    std::lock_guard lock(mutex_);
    return idle_bytes_;
  }

 private:
  static std::size_t slot(std::size_t capacity) {
    return static_cast<std::size_t>(std::countr_zero(capacity / kMinBlock));
  }

  const std::size_t max_block_;
  const std::size_t idle_cap_;
  const BlockMemory memory_;
  mutable std::mutex mutex_;
  std::vector<std::vector<BlockPtr>> idle_;  // by slot()
  std::size_t idle_bytes_ = 0;
};

}  // namespace qv::webext
