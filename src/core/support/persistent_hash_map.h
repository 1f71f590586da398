#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace carvelo {

namespace persistent_hash {

// Mixes 64 bits so that every input bit reaches every output bit.
inline std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

// Ids are long texts that share long starts; this reads them eight bytes at
// a time, several times faster than Qt's seeded string hash.
inline std::uint64_t hashOf(const QString& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
  const std::size_t size = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ size;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes + at, size - at);
  return mix(h ^ tail);
}

// A fixed seed keeps every map valid for the life of the program.
template <typename T>
std::uint64_t hashOf(const T& value) {
  using ::qHash;
  return static_cast<std::uint64_t>(qHash(value, std::size_t(0x9e3779b97f4a7c15)));
}

template <typename A, typename B>
std::uint64_t hashOf(const std::pair<A, B>& pair) {
  return mix(hashOf(pair.first) * 31 + hashOf(pair.second));
}

// Without a target that has the instruction, std::popcount is a library call.
inline int bitCount(std::uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  return static_cast<int>((((x + (x >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
}

}  // namespace persistent_hash

// A hash map whose copies share their nodes. Copying it copies one pointer;
// a change copies only the few small nodes on the path to its entry, and
// only while another map still shares them. Snapshot indexes keep hundreds
// of thousands of ids in these maps and every write derives the next
// snapshot's index from the current one, so a write costs what it adds.
//
// A trie of up to 32 cells per level, chosen by five bits of the key hash;
// below the last hash bits a node lists the entries whose hashes are equal.
template <typename Key, typename Value>
class PersistentHashMap {
  static constexpr int kDigitBits = 5;
  static constexpr int kHashBits = 64;

  struct Node;
  using NodePtr = std::shared_ptr<Node>;

  struct Cell {
    NodePtr child;  // a deeper level, or null for an entry
    std::uint64_t hash = 0;
    Key key{};
    Value value{};
  };

  struct Node {
    std::uint32_t bitmap = 0;
    bool sameHash = false;
    std::vector<Cell> cells;
  };

 public:
  // The map of many entries at once, each node made at its final size: a
  // whole history's ids without the copies that growing cell by cell
  // makes. Of entries with one key the first is kept, as insertIfAbsent
  // would; `duplicates` tells whether there were any.
  static PersistentHashMap built(std::vector<std::pair<Key, Value>> entries, bool* duplicates = nullptr) {
    std::vector<Pending> pending;
    pending.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t hash = hashOf(entries[i].first);
      pending.push_back(Pending{digitOrder(hash), i, hash, &entries[i]});
    }
    std::sort(pending.begin(), pending.end(),
              [](const Pending& a, const Pending& b) { return a.order != b.order ? a.order < b.order : a.at < b.at; });
    PersistentHashMap map;
    bool repeated = false;
    if (!pending.empty())
      map.root_ = buildLevel(pending.data(), pending.data() + pending.size(), 0, map.size_, repeated);
    if (duplicates) *duplicates = repeated;
    return map;
  }

  qsizetype size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }

  const Value* find(const Key& key) const {
    if (!root_) return nullptr;
    const std::uint64_t hash = hashOf(key);
    const Node* node = root_.get();
    for (int shift = 0;; shift += kDigitBits) {
      if (node->sameHash) {
        for (const Cell& cell : node->cells) {
          if (cell.key == key) return &cell.value;
        }
        return nullptr;
      }
      const std::uint32_t bit = std::uint32_t(1) << ((hash >> shift) & 31);
      if ((node->bitmap & bit) == 0) return nullptr;
      const Cell& cell = node->cells[slotOf(*node, bit)];
      if (cell.child) {
        node = cell.child.get();
        continue;
      }
      return cell.hash == hash && cell.key == key ? &cell.value : nullptr;
    }
  }
  bool contains(const Key& key) const { return find(key) != nullptr; }
  Value value(const Key& key, const Value& fallback = Value()) const {
    const Value* found = find(key);
    return found ? *found : fallback;
  }

  // The value of the key, added as Value() when absent; `added` tells which.
  // The reference is good until the map is next changed.
  Value& slot(const Key& key, bool* added = nullptr) {
    const std::uint64_t hash = hashOf(key);
    if (!root_) root_ = std::make_shared<Node>();
    bool fresh = false;
    Value& value = slotIn(root_, 0, hash, key, fresh);
    if (fresh) ++size_;
    if (added) *added = fresh;
    return value;
  }
  void insert(const Key& key, Value value) { slot(key) = std::move(value); }
  // Adds the entry only when the key is absent; true when it was added.
  bool insertIfAbsent(const Key& key, Value value) {
    if (contains(key)) return false;
    slot(key) = std::move(value);
    return true;
  }
  void remove(const Key& key) {
    if (!contains(key)) return;
    removeIn(root_, 0, hashOf(key), key);
    --size_;
  }

  // Calls f(key, value) for every entry, in no particular order.
  template <typename F>
  void forEach(F&& f) const {
    if (root_) visit(*root_, f);
  }

 private:
  static std::uint64_t hashOf(const Key& key) { return persistent_hash::hashOf(key); }

  struct Pending {
    std::uint64_t order;
    std::size_t at;
    std::uint64_t hash;
    std::pair<Key, Value>* entry;
  };

  // The hash with its digits in the order the levels read them, so that
  // sorted entries share a node exactly where they share a run.
  static std::uint64_t digitOrder(std::uint64_t hash) {
    std::uint64_t order = 0;
    for (int shift = 0; shift + kDigitBits <= kHashBits; shift += kDigitBits) {
      order = (order << kDigitBits) | ((hash >> shift) & 31);
    }
    constexpr int kLast = kHashBits % kDigitBits;
    return (order << kLast) | (hash >> (kHashBits - kLast));
  }

  static NodePtr buildLevel(Pending* begin, Pending* end, int shift, qsizetype& size, bool& duplicates) {
    auto node = std::make_shared<Node>();
    if (shift >= kHashBits) {
      node->sameHash = true;
      for (Pending* p = begin; p != end; ++p) {
        const bool seen = std::any_of(node->cells.begin(), node->cells.end(),
                                      [&](const Cell& cell) { return cell.key == p->entry->first; });
        if (seen) {
          duplicates = true;
          continue;
        }
        node->cells.push_back(Cell{nullptr, p->hash, std::move(p->entry->first), std::move(p->entry->second)});
        ++size;
      }
      return node;
    }
    const auto digit = [shift](const Pending& p) { return (p.hash >> shift) & 31; };
    std::size_t groups = 0;
    for (Pending* p = begin; p != end; ++p) groups += p == begin || digit(*p) != digit(p[-1]) ? 1 : 0;
    node->cells.reserve(groups);
    for (Pending* first = begin; first != end;) {
      Pending* last = first + 1;
      while (last != end && digit(*last) == digit(*first)) ++last;
      node->bitmap |= std::uint32_t(1) << digit(*first);
      if (last - first == 1) {
        node->cells.push_back(
            Cell{nullptr, first->hash, std::move(first->entry->first), std::move(first->entry->second)});
        ++size;
      } else {
        node->cells.push_back(Cell{buildLevel(first, last, shift + kDigitBits, size, duplicates), 0, Key(), Value()});
      }
      first = last;
    }
    return node;
  }

  static std::size_t slotOf(const Node& node, std::uint32_t bit) {
    return static_cast<std::size_t>(persistent_hash::bitCount(node.bitmap & (bit - 1)));
  }

  static Node& own(NodePtr& node) {
    if (node.use_count() != 1) node = std::make_shared<Node>(*node);
    return *node;
  }

  static Value& slotIn(NodePtr& nodePtr, int shift, std::uint64_t hash, const Key& key, bool& added) {
    Node& node = own(nodePtr);
    if (node.sameHash) {
      for (Cell& cell : node.cells) {
        if (cell.key == key) return cell.value;
      }
      added = true;
      node.cells.push_back(Cell{nullptr, hash, key, Value()});
      return node.cells.back().value;
    }
    const std::uint32_t bit = std::uint32_t(1) << ((hash >> shift) & 31);
    const std::size_t at = slotOf(node, bit);
    if ((node.bitmap & bit) == 0) {
      node.bitmap |= bit;
      added = true;
      return node.cells.insert(node.cells.begin() + static_cast<std::ptrdiff_t>(at), Cell{nullptr, hash, key, Value()})
          ->value;
    }
    Cell& cell = node.cells[at];
    if (cell.child) return slotIn(cell.child, shift + kDigitBits, hash, key, added);
    if (cell.hash == hash && cell.key == key) return cell.value;
    // Two entries share this digit: move the one here a level down.
    auto child = std::make_shared<Node>();
    child->sameHash = shift + kDigitBits >= kHashBits;
    bool moved = false;
    slotIn(child, shift + kDigitBits, cell.hash, cell.key, moved) = std::move(cell.value);
    cell = Cell{std::move(child), 0, Key(), Value()};
    return slotIn(cell.child, shift + kDigitBits, hash, key, added);
  }

  // Emptied levels stay in place; lookups simply find nothing there.
  static void removeIn(NodePtr& nodePtr, int shift, std::uint64_t hash, const Key& key) {
    Node& node = own(nodePtr);
    if (node.sameHash) {
      for (auto it = node.cells.begin(); it != node.cells.end(); ++it) {
        if (it->key == key) {
          node.cells.erase(it);
          return;
        }
      }
      return;
    }
    const std::uint32_t bit = std::uint32_t(1) << ((hash >> shift) & 31);
    if ((node.bitmap & bit) == 0) return;
    const std::size_t at = slotOf(node, bit);
    Cell& cell = node.cells[at];
    if (cell.child) {
      removeIn(cell.child, shift + kDigitBits, hash, key);
      return;
    }
    node.bitmap &= ~bit;
    node.cells.erase(node.cells.begin() + static_cast<std::ptrdiff_t>(at));
  }

  template <typename F>
  static void visit(const Node& node, F& f) {
    for (const Cell& cell : node.cells) {
      if (cell.child) {
        visit(*cell.child, f);
      } else {
        f(cell.key, cell.value);
      }
    }
  }

  NodePtr root_;
  qsizetype size_ = 0;
};

}  // namespace carvelo
