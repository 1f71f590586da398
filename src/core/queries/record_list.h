#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QList>

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace carvelo {

// A read-only list of some records of one snapshot list, in a chosen order.
// It shares the snapshot, so it stays valid for as long as it is kept, and
// it never copies a record: a year of sale lines is listed without copying
// hundreds of thousands of them.
template <typename Record>
class RecordList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = const Record*;
    using reference = const Record&;

    const_iterator() = default;
    const_iterator(const PersistentList<Record>* records, std::vector<qsizetype>::const_iterator at)
        : records_(records), at_(at) {}

    reference operator*() const { return (*records_)[*at_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return {records_, at_++}; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

   private:
    const PersistentList<Record>* records_ = nullptr;
    std::vector<qsizetype>::const_iterator at_;
  };

  RecordList() = default;
  // `records` is a list held by `owner`; `positions` index into it.
  RecordList(SnapshotPtr owner, const PersistentList<Record>& records, std::vector<qsizetype> positions)
      : owner_(std::move(owner)), records_(&records), positions_(std::move(positions)) {}

  qsizetype size() const { return static_cast<qsizetype>(positions_.size()); }
  bool isEmpty() const { return positions_.empty(); }
  const Record& operator[](qsizetype i) const { return (*records_)[positions_[static_cast<std::size_t>(i)]]; }
  const Record& at(qsizetype i) const { return (*this)[i]; }
  const Record& front() const { return (*this)[0]; }
  const Record& back() const { return (*this)[size() - 1]; }

  const_iterator begin() const { return {records_, positions_.cbegin()}; }
  const_iterator end() const { return {records_, positions_.cend()}; }

  // The records as a list of their own.
  QList<Record> toList() const {
    QList<Record> list;
    list.reserve(size());
    for (const Record& record : *this) list.append(record);
    return list;
  }

 private:
  SnapshotPtr owner_;
  const PersistentList<Record>* records_ = nullptr;
  std::vector<qsizetype> positions_;
};

}  // namespace carvelo
