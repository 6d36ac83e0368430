// The library's node arena, and the values it makes in arenas.
#include "runtime/base/arena.hpp"

#include <atomic>
#include <utility>

#include "tessel/asn_type.hpp"

namespace tessel {
namespace detail {

std::unique_ptr<ChunkArena> ChunkArena::Take(SpareArena& spare) {
  // Only arenas of this kind wait in a spare slot (Retire puts them there).
  if (NodeArena* a = std::atomic_ref(spare.kept_).exchange(nullptr, std::memory_order_acquire))
    return std::unique_ptr<ChunkArena>(static_cast<ChunkArena*>(a));
  return std::make_unique<ChunkArena>();
}

void ChunkArena::Retire(Value& tree, SpareArena* spare) noexcept {
  std::unique_ptr<ChunkArena> self(this);
  tree = Value();  // the nodes go before their arena
  if (!spare) return;
  std::atomic_ref slot(spare->kept_);
  if (slot.load(std::memory_order_relaxed)) return;  // one is kept already: this one ends
  Clear();
  NodeArena* none = nullptr;
  if (slot.compare_exchange_strong(none, this, std::memory_order_release, std::memory_order_relaxed))
    (void)self.release();
}

void ChunkArena::Clear() noexcept {
  if (chunks_ && !kept_) {
    // The last in the list is the first chunk made, the smallest.
    Chunk** last = &chunks_;
    while ((*last)->next) last = &(*last)->next;
    kept_ = *last;
    *last = nullptr;
  }
  freeChunks();
  next_ = room_;
  end_ = room_ + kRoom;
  chunkSize_ = kFirstChunk;
  for (void*& f : free_) f = nullptr;
  poison(room_, kRoom);
  if (kept_) poison(kept_ + 1, kept_->size);
}

void ChunkArena::grow(std::size_t bytes) {
  const std::size_t size = bytes > chunkSize_ ? bytes : chunkSize_;
  Chunk* c;
  if (kept_ && kept_->size >= size) {
    c = kept_;
    kept_ = nullptr;
  } else {
    c = static_cast<Chunk*>(::operator new(sizeof(Chunk) + size));
    c->size = size;
  }
  c->next = chunks_;
  chunks_ = c;
  next_ = reinterpret_cast<char*>(c + 1);
  end_ = next_ + c->size;
  poison(next_, c->size);
  if (chunkSize_ < kMaxChunk) chunkSize_ *= 2;
}

void ChunkArena::freeChunks() noexcept {
  while (chunks_) {
    Chunk* next = chunks_->next;
    unpoison(chunks_ + 1, chunks_->size);
    ::operator delete(chunks_);
    chunks_ = next;
  }
}

}  // namespace detail

OwnedValue OwnedValue::InArena(std::shared_ptr<Shapes> s, const Shape* shape) {
  OwnedValue v;
  v.shapes = std::move(s);
  v.arena = v.shapes ? detail::ChunkArena::Take(v.shapes->Spare()) : std::make_unique<detail::ChunkArena>();
  v.value.adopt(Value(shape, v.arena.get()));
  return v;
}

}  // namespace tessel
