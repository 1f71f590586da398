#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace carvelo {

// Id -> position, open addressing. Slots hold a position and 32 bits of the
// hash only; the id is read back from the record through `keyAt(position)`,
// so half a million ids take a few megabytes and no string copies.
class IdTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // The id's hash, its first slot fetched into the cache meanwhile: a table
  // over a long history is far larger than the cache, so a caller that
  // hashes a few ids ahead of their inserts or finds does not wait for each.
  std::uint32_t hashAhead(const QString& id) const {
    const std::uint32_t hash = hashOf(id);
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
    return hash;
  }

  // The position stored for the id, or kNone.
  template <typename KeyAt>
  std::uint32_t find(const QString& id, const KeyAt& keyAt) const {
    return find(id, hashOf(id), keyAt);
  }
  // The same, with the id's hash at hand.
  template <typename KeyAt>
  std::uint32_t find(const QString& id, std::uint32_t hash, const KeyAt& keyAt) const {
    if (slots_.empty()) return kNone;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.pos == kNone) return kNone;
      if (slot.hash == hash && keyAt(slot.pos) == id) return slot.pos;
    }
  }

  // Stores the id at `pos` when absent (nullptr); else the stored position,
  // which the caller may overwrite.
  template <typename KeyAt>
  std::uint32_t* insert(const QString& id, std::uint32_t pos, const KeyAt& keyAt) {
    return insert(id, hashOf(id), pos, keyAt);
  }
  // The same, with the id's hash at hand.
  template <typename KeyAt>
  std::uint32_t* insert(const QString& id, std::uint32_t hash, std::uint32_t pos, const KeyAt& keyAt) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.pos == kNone) {
        slot = Slot{hash, pos};
        ++size_;
        return nullptr;
      }
      if (slot.hash == hash && keyAt(slot.pos) == id) return &slot.pos;
    }
  }

  void reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t pos = kNone;
  };

  // Eight bytes per step: ids are long and alike, and this runs millions
  // of times per full check.
  static std::uint32_t hashOf(const QString& id) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(id.constData());
    std::size_t size = static_cast<std::size_t>(id.size()) * sizeof(QChar);
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    for (; size >= 8; size -= 8, bytes += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes, size);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<std::uint32_t>(h >> 32);
  }

  void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.pos == kNone) continue;
      std::size_t i = slot.hash & mask_;
      while (slots_[i].pos != kNone) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace carvelo
