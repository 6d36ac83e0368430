// The library's node arena: the memory of the nodes of one value tree.
//
// Blocks come from larger chunks, and a freed block waits on a list of blocks
// of its size for the next node of that size, so a value decoded again and
// again reuses its blocks. Everything goes back to the system when the arena
// ends. The first blocks come from room inside the arena itself, so a small
// value costs one block of the system in all. Hosts reach it through the
// public NodeArena interface only. Every unit of the library sees this class
// (CMakeLists.txt), so that the compiler turns the arena calls in the value
// model's inline code into a check of the arena's class followed by the
// inline Allocate and Deallocate below: a decoder's nodes cost no indirect
// call.
#pragma once

#include <cstddef>
#include <memory>

#include "tessel/value.hpp"

// Under AddressSanitizer the arena marks the blocks it holds back, so that a
// node used after its value let it go is reported as with the system's memory.
#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_ARENA_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_ARENA_POISONS 1
#endif
#endif
#ifdef TESSEL_ARENA_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace tessel::detail {

class ChunkArena final : public NodeArena {
 public:
  ChunkArena() { poison(room_, kRoom); }
  ~ChunkArena() override {
    unpoison(room_, kRoom);
    freeChunks();
    if (kept_) {
      unpoison(kept_ + 1, kept_->size);
      ::operator delete(kept_);
    }
  }

  // The arena that waits in spare, or a new one.
  static std::unique_ptr<ChunkArena> Take(SpareArena& spare);

  [[gnu::always_inline]] void* Allocate(std::size_t n) override {
    const std::size_t k = sizeClass(n);
    if (k == 0) return ::operator new(n);
    const std::size_t bytes = k * kGrain;
    if (void* p = free_[k - 1]) {
      unpoison(p, bytes);
      free_[k - 1] = *static_cast<void**>(p);
      return p;
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) grow(bytes);
    void* p = next_;
    next_ += bytes;
    unpoison(p, bytes);
    return p;
  }
  [[gnu::always_inline]] void Deallocate(void* p, std::size_t n) noexcept override {
    const std::size_t k = sizeClass(n);
    if (k == 0) {
      ::operator delete(p);
      return;
    }
    *static_cast<void**>(p) = free_[k - 1];
    free_[k - 1] = p;
    poison(p, k * kGrain);
  }
  std::unique_ptr<NodeArena> Fresh() const override { return std::make_unique<ChunkArena>(); }
  void Retire(Value& tree, SpareArena* spare) noexcept override;

  // Empties the arena for a new tree, once every node of the old one has
  // ended: the room and the first chunk stay for the new tree's first blocks,
  // the other chunks go back to the system.
  void Clear() noexcept;

 private:
  static constexpr std::size_t kGrain = 64;    // block sizes are multiples of one node
  static constexpr std::size_t kClasses = 32;  // blocks up to 2 KiB; larger ones are the system's
  static constexpr std::size_t kRoom = 704;    // the room inside: the arena stays below 1 KiB
  static constexpr std::size_t kFirstChunk = 4096;
  static constexpr std::size_t kMaxChunk = 64 * 1024;
  // The number of nodes a block of n octets takes, 0 for a block that is
  // the system's (none, or above the largest class).
  static std::size_t sizeClass(std::size_t n) noexcept {
    const std::size_t k = (n + kGrain - 1) / kGrain;
    return k <= kClasses ? k : 0;
  }
  struct alignas(16) Chunk {
    Chunk* next;
    std::size_t size;
  };
  void grow(std::size_t bytes);
  void freeChunks() noexcept;
#ifdef TESSEL_ARENA_POISONS
  static void poison(void* p, std::size_t n) noexcept { ASAN_POISON_MEMORY_REGION(p, n); }
  static void unpoison(void* p, std::size_t n) noexcept { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
  static void poison(void*, std::size_t) noexcept {}
  static void unpoison(void*, std::size_t) noexcept {}
#endif

  char* next_ = room_;
  char* end_ = room_ + kRoom;
  Chunk* chunks_ = nullptr;
  Chunk* kept_ = nullptr;  // the first chunk of an earlier tree, for the next grow
  std::size_t chunkSize_ = kFirstChunk;
  void* free_[kClasses] = {};
  alignas(16) char room_[kRoom];
};

// One block of the system's per small value, from its per-thread cache.
static_assert(sizeof(ChunkArena) <= 1024);

}  // namespace tessel::detail
