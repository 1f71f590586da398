#include "core/support/string_map.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <vector>

namespace carvelo {
namespace {

// Maps this short are searched entry by entry.
constexpr qsizetype kLinearLimit = 8;

constexpr int kDigitBits = 5;
constexpr int kHashBits = 64;

// A fixed seed keeps every index valid for the life of the program; a zero
// seed would select Qt's slower hash.
std::uint64_t hashOf(const QString& key) { return qHash(key, std::size_t(0x9e3779b97f4a7c15)); }

// The hash with its index digits reordered so that sorting by it groups
// the entries of every index level together, each level's by its digit.
std::uint64_t digitOrder(std::uint64_t hash) {
  std::uint64_t order = 0;
  int shift = 0;
  for (; shift + kDigitBits <= kHashBits; shift += kDigitBits) {
    order = (order << kDigitBits) | ((hash >> shift) & 31);
  }
  const int rest = kHashBits - shift;
  return (order << rest) | (hash >> shift);
}

int digitAt(std::uint64_t hash, int shift) { return static_cast<int>((hash >> shift) & 31); }

}  // namespace

// One level of the index: up to 32 cells chosen by five bits of the key
// hash, each either an entry or a deeper level. Below the last hash bits a
// node simply lists the entries whose hashes are equal. Nodes are shared
// between copies of a map and copied on the way down before a change, so an
// insertion copies only the few nodes on its path.
struct StringMap::IndexNode {
  struct Cell {
    std::shared_ptr<IndexNode> child;
    std::uint64_t hash = 0;
    qsizetype position = -1;
  };

  std::uint32_t bitmap = 0;
  bool sameHash = false;
  std::vector<Cell> cells;

  static void insert(std::shared_ptr<IndexNode>& node, int shift, std::uint64_t hash, qsizetype position) {
    if (node.use_count() != 1) node = std::make_shared<IndexNode>(*node);
    IndexNode& self = *node;
    if (self.sameHash) {
      self.cells.push_back({nullptr, hash, position});
      return;
    }
    const std::uint32_t bit = std::uint32_t(1) << ((hash >> shift) & 31);
    const auto at = static_cast<std::size_t>(std::popcount(self.bitmap & (bit - 1)));
    if ((self.bitmap & bit) == 0) {
      self.bitmap |= bit;
      self.cells.insert(self.cells.begin() + static_cast<std::ptrdiff_t>(at), Cell{nullptr, hash, position});
      return;
    }
    Cell& cell = self.cells[at];
    if (cell.child) {
      insert(cell.child, shift + kDigitBits, hash, position);
      return;
    }
    // Two entries share this digit: move the one here a level down.
    auto child = std::make_shared<IndexNode>();
    child->sameHash = shift + kDigitBits >= kHashBits;
    insert(child, shift + kDigitBits, cell.hash, cell.position);
    insert(child, shift + kDigitBits, hash, position);
    cell = Cell{std::move(child), 0, -1};
  }

  struct Hashed {
    std::uint64_t order;
    std::uint64_t hash;
    qsizetype position;
  };

  // The level below `shift` of the entries in [first, last), which agree
  // on every digit above it and come in index order; false when two share
  // a key.
  static bool fill(IndexNode& node, int shift, const Hashed* first, const Hashed* last,
                   const std::vector<Entry>& entries) {
    if (node.sameHash) {
      node.cells.reserve(static_cast<std::size_t>(last - first));
      for (const Hashed* i = first; i != last; ++i) {
        for (const Hashed* j = first; j != i; ++j) {
          if (entries[static_cast<std::size_t>(j->position)].first ==
              entries[static_cast<std::size_t>(i->position)].first) {
            return false;
          }
        }
        node.cells.push_back({nullptr, i->hash, i->position});
      }
      return true;
    }
    for (const Hashed* i = first; i != last; ++i) node.bitmap |= std::uint32_t(1) << digitAt(i->hash, shift);
    node.cells.reserve(static_cast<std::size_t>(std::popcount(node.bitmap)));
    for (const Hashed* run = first; run != last;) {
      const int digit = digitAt(run->hash, shift);
      const Hashed* end = run + 1;
      while (end != last && digitAt(end->hash, shift) == digit) ++end;
      if (end - run == 1) {
        node.cells.push_back({nullptr, run->hash, run->position});
      } else {
        auto child = std::make_shared<IndexNode>();
        child->sameHash = shift + kDigitBits >= kHashBits;
        if (!fill(*child, shift + kDigitBits, run, end, entries)) return false;
        node.cells.push_back({std::move(child), 0, -1});
      }
      run = end;
    }
    return true;
  }
};

StringMap StringMap::fromEntries(std::vector<Entry> entries) {
  StringMap map;
  std::vector<IndexNode::Hashed> hashed;
  if (static_cast<qsizetype>(entries.size()) > kLinearLimit) {
    hashed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t hash = hashOf(entries[i].first);
      hashed.push_back({digitOrder(hash), hash, static_cast<qsizetype>(i)});
    }
    std::sort(hashed.begin(), hashed.end(), [](const IndexNode::Hashed& a, const IndexNode::Hashed& b) {
      return a.order != b.order ? a.order < b.order : a.position < b.position;
    });
    auto index = std::make_shared<IndexNode>();
    if (IndexNode::fill(*index, 0, hashed.data(), hashed.data() + hashed.size(), entries)) {
      for (Entry& entry : entries) map.entries_.append(std::move(entry));
      map.index_ = std::move(index);
      return map;
    }
  }
  // Short, or a key more than once: each entry in turn.
  for (const auto& [key, value] : entries) map.insert(key, value);
  return map;
}

StringMap::StringMap(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) insert(key, value);
}

qsizetype StringMap::find(const QString& key) const {
  if (!index_) {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
      if (entries_.at(i).first == key) return i;
    }
    return -1;
  }
  const std::uint64_t hash = hashOf(key);
  const IndexNode* node = index_.get();
  for (int shift = 0;; shift += kDigitBits) {
    if (node->sameHash) {
      for (const IndexNode::Cell& cell : node->cells) {
        if (entries_.at(cell.position).first == key) return cell.position;
      }
      return -1;
    }
    const std::uint32_t bit = std::uint32_t(1) << ((hash >> shift) & 31);
    if ((node->bitmap & bit) == 0) return -1;
    const IndexNode::Cell& cell = node->cells[static_cast<std::size_t>(std::popcount(node->bitmap & (bit - 1)))];
    if (cell.child) {
      node = cell.child.get();
      continue;
    }
    return cell.hash == hash && entries_.at(cell.position).first == key ? cell.position : -1;
  }
}

std::optional<QString> StringMap::value(const QString& key) const {
  const qsizetype position = find(key);
  if (position < 0) return std::nullopt;
  return entries_.at(position).second;
}

QString StringMap::valueOr(const QString& key, const QString& fallback) const {
  const qsizetype position = find(key);
  return position < 0 ? fallback : entries_.at(position).second;
}

void StringMap::insert(const QString& key, const QString& value) {
  const qsizetype found = find(key);
  if (found >= 0) {
    if (entries_.at(found).second != value) entries_[found].second = value;
    return;
  }
  entries_.append(Entry{key, value});
  if (index_) {
    IndexNode::insert(index_, 0, hashOf(key), entries_.size() - 1);
  } else if (entries_.size() > kLinearLimit) {
    rebuildIndex();
  }
}

void StringMap::remove(const QString& key) {
  const qsizetype found = find(key);
  if (found < 0) return;
  // Every later entry moves up one place, so the index is built anew.
  PersistentList<Entry> kept;
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (i != found) kept.append(entries_.at(i));
  }
  entries_ = std::move(kept);
  rebuildIndex();
}

void StringMap::rebuildIndex() {
  index_.reset();
  if (entries_.size() <= kLinearLimit) return;
  index_ = std::make_shared<IndexNode>();
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    IndexNode::insert(index_, 0, hashOf(entries_.at(i).first), i);
  }
}

}  // namespace carvelo
