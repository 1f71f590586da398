#pragma once

#include <QList>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace carvelo {

// A list whose copies share their elements in chunks of 512. Copying it
// copies one pointer. The first change to a copy copies its table of chunk
// pointers, and a change copies only the chunk it touches (for an append, the
// last one), and only while another list still shares it. Snapshots keep
// years of records in these lists and every write makes a new snapshot, so a
// write costs what it changes rather than the whole history.
//
// As with Qt containers, a reference or iterator is good until the list it
// came from is changed.
template <typename T>
class PersistentList {
  static constexpr int kChunkBits = 9;

 public:
  // A list whose size is a multiple of this takes in another list's chunks
  // as they stand (`append`).
  static constexpr qsizetype kChunkSize = qsizetype(1) << kChunkBits;

 private:
  static constexpr qsizetype kChunkMask = kChunkSize - 1;
  static constexpr std::size_t kFirstCapacity = 4;

  using Chunk = std::vector<T>;
  using ChunkPtr = std::shared_ptr<Chunk>;
  using Spine = std::vector<ChunkPtr>;

 public:
  using value_type = T;
  using size_type = qsizetype;
  using difference_type = qsizetype;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = qsizetype;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const ChunkPtr* chunks, qsizetype at) : chunks_(chunks), at_(at) {}

    reference operator*() const { return (*chunks_[at_ >> kChunkBits])[at_ & kChunkMask]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }

    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --at_;
      return before;
    }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.at_ <=> b.at_;
    }

   private:
    const ChunkPtr* chunks_ = nullptr;
    qsizetype at_ = 0;
  };
  // Elements are changed only through replace() or operator[], which know
  // to copy a shared chunk first.
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using reverse_iterator = const_reverse_iterator;

  PersistentList() = default;
  PersistentList(const QList<T>& list) { append(list); }
  // Moves the elements out of a list no one else shares.
  PersistentList(QList<T>&& list) {
    for (T& value : list) emplace_back(std::move(value));
    list.clear();
  }
  PersistentList(std::initializer_list<T> list) { append(list.begin(), list.end()); }
  template <typename InputIt>
  PersistentList(InputIt first, InputIt last) {
    append(first, last);
  }

  qsizetype size() const { return size_; }
  qsizetype count() const { return size_; }
  qsizetype length() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  bool empty() const { return size_ == 0; }

  const T& at(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < size_);
    return (*(*spine_)[i >> kChunkBits])[i & kChunkMask];
  }
  const T& operator[](qsizetype i) const { return at(i); }
  // Copies the element's chunk first when another list shares it.
  T& operator[](qsizetype i) {
    Q_ASSERT(i >= 0 && i < size_);
    return ownChunk(i >> kChunkBits)[i & kChunkMask];
  }

  const T& first() const { return at(0); }
  const T& last() const { return at(size_ - 1); }
  const T& front() const { return at(0); }
  const T& back() const { return at(size_ - 1); }
  // Like operator[]: the element's chunk is copied first when shared.
  T& first() { return (*this)[0]; }
  T& last() { return (*this)[size_ - 1]; }
  T& front() { return (*this)[0]; }
  T& back() { return (*this)[size_ - 1]; }

  const_iterator begin() const { return {chunks(), 0}; }
  const_iterator end() const { return {chunks(), size_}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  const_reverse_iterator crbegin() const { return rbegin(); }
  const_reverse_iterator crend() const { return rend(); }

  bool contains(const T& value) const { return indexOf(value) >= 0; }
  qsizetype indexOf(const T& value, qsizetype from = 0) const {
    for (qsizetype i = std::max<qsizetype>(from, 0); i < size_; ++i) {
      if (at(i) == value) return i;
    }
    return -1;
  }

  // Elements from `position`, `n` of them or all that follow.
  PersistentList mid(qsizetype position, qsizetype n = -1) const {
    position = std::clamp<qsizetype>(position, 0, size_);
    const qsizetype end = n < 0 ? size_ : position + std::min<qsizetype>(n, size_ - position);
    return PersistentList(begin() + position, begin() + end);
  }

  // Space is taken one chunk at a time; there is nothing to reserve.
  void reserve(qsizetype) {}

  void append(const T& value) { emplace_back(value); }
  void append(T&& value) { emplace_back(std::move(value)); }
  void append(const QList<T>& values) { append(values.cbegin(), values.cend()); }
  void append(const PersistentList& values) {
    if (isEmpty()) {
      *this = values;
      return;
    }
    // A copy keeps the source intact should it be this very list.
    const PersistentList source = values;
    if ((size_ & kChunkMask) == 0 && source.spine_) {
      // Every chunk here is full: the source's follow them, shared.
      Spine& spine = ownSpine();
      spine.insert(spine.end(), source.spine_->begin(), source.spine_->end());
      size_ += source.size_;
      return;
    }
    append(source.begin(), source.end());
  }
  template <typename InputIt>
  void append(InputIt first, InputIt last) {
    for (; first != last; ++first) append(*first);
  }
  void push_back(const T& value) { append(value); }
  void push_back(T&& value) { append(std::move(value)); }
  // The arguments may refer to an element of this list.
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    Spine& spine = ownSpine();
    if ((size_ & kChunkMask) == 0) {
      auto chunk = std::make_shared<Chunk>();
      chunk->reserve(size_ == 0 ? kFirstCapacity : static_cast<std::size_t>(kChunkSize));
      chunk->emplace_back(std::forward<Args>(args)...);
      spine.push_back(std::move(chunk));
    } else {
      ChunkPtr& chunk = spine.back();
      const std::size_t size = chunk->size();
      if (chunk.use_count() == 1 && size < chunk->capacity()) {
        chunk->emplace_back(std::forward<Args>(args)...);
      } else {
        // The last chunk is shared or full: build its successor whole, so
        // the old one and anything the arguments refer to stay valid until
        // it replaces them. Chunks grow geometrically so that short lists
        // stay small.
        auto next = std::make_shared<Chunk>();
        next->reserve(size < chunk->capacity() ? chunk->capacity() : std::min<std::size_t>(2 * size, kChunkSize));
        next->insert(next->end(), chunk->cbegin(), chunk->cend());
        next->emplace_back(std::forward<Args>(args)...);
        chunk = std::move(next);
      }
    }
    ++size_;
    return spine.back()->back();
  }
  PersistentList& operator<<(const T& value) {
    append(value);
    return *this;
  }
  PersistentList& operator<<(T&& value) {
    append(std::move(value));
    return *this;
  }
  PersistentList& operator+=(const T& value) {
    append(value);
    return *this;
  }

  void replace(qsizetype i, const T& value) { (*this)[i] = value; }
  void replace(qsizetype i, T&& value) { (*this)[i] = std::move(value); }

  void clear() {
    spine_.reset();
    size_ = 0;
  }

  // True when both lists hold the very same elements, known without reading
  // them: a copy that neither side has changed since.
  bool sharesAllWith(const PersistentList& other) const { return size_ == other.size_ && spine_ == other.spine_; }
  // Calls f(i) for each position below both sizes whose chunk this list
  // does not share with `before`: the positions a change from `before` can
  // have touched in place. A list copies a shared chunk before changing it,
  // so shared chunks hold the same elements and are skipped unread.
  template <typename F>
  void forEachUnsharedPosition(const PersistentList& before, F&& f) const {
    if (sharesAllWith(before)) return;
    const qsizetype common = std::min(size_, before.size_);
    for (qsizetype start = 0; start < common; start += kChunkSize) {
      if (sharesChunk(before, start >> kChunkBits)) continue;
      const qsizetype end = std::min(start + kChunkSize, common);
      for (qsizetype i = start; i < end; ++i) f(i);
    }
  }

  QList<T> toList() const {
    QList<T> list;
    list.reserve(size_);
    for (const T& value : *this) list.append(value);
    return list;
  }
  // For callers that want a plain list; it copies every element.
  explicit operator QList<T>() const { return toList(); }

  // Shared chunks are equal without comparing their elements.
  friend bool operator==(const PersistentList& a, const PersistentList& b) {
    if (a.size_ != b.size_) return false;
    if (a.spine_ == b.spine_) return true;
    for (std::size_t c = 0; a.spine_ && c < a.spine_->size(); ++c) {
      const ChunkPtr& left = (*a.spine_)[c];
      const ChunkPtr& right = (*b.spine_)[c];
      if (left != right && *left != *right) return false;
    }
    return true;
  }
  friend bool operator==(const PersistentList& a, const QList<T>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.cbegin());
  }

 private:
  const ChunkPtr* chunks() const { return spine_ ? spine_->data() : nullptr; }

  // True when both lists hold the very same chunk k.
  bool sharesChunk(const PersistentList& other, qsizetype k) const {
    if (!spine_ || !other.spine_) return false;
    const auto index = static_cast<std::size_t>(k);
    return index < spine_->size() && index < other.spine_->size() && (*spine_)[index] == (*other.spine_)[index];
  }

  // The spine, copied first when another list shares it.
  Spine& ownSpine() {
    if (!spine_) {
      spine_ = std::make_shared<Spine>();
    } else if (spine_.use_count() != 1) {
      spine_ = std::make_shared<Spine>(*spine_);
    }
    return *spine_;
  }

  Chunk& ownChunk(qsizetype c) {
    ChunkPtr& chunk = ownSpine()[static_cast<std::size_t>(c)];
    if (chunk.use_count() != 1) chunk = std::make_shared<Chunk>(*chunk);
    return *chunk;
  }

  std::shared_ptr<Spine> spine_;
  qsizetype size_ = 0;
};

}  // namespace carvelo
