#pragma once

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <vector>

namespace carvelo {

// The rows of a record view in compact form: every cell is a position in one
// list of texts, ids and amounts are kept per row without a list or a string
// of their own. Texts are the snapshot's own strings where a row shows one as
// it is (the table's owner keeps the snapshot alive), so a view of half a
// million rows copies no string, and a search reads each text once rather
// than once per row that shows it. A row can be added without its cells
// (its ids, amounts and place are all a count, totals and order need) and
// given them later, when it is shown or searched.
class RecordTable {
 public:
  enum IdField { id, medicineId, batchId, lineId, reference };
  using Ids = std::array<const QString*, 5>;

  RecordTable(qsizetype columns, qsizetype amounts) : columns_(columns), amountCount_(amounts) {}
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;

  qsizetype size() const { return size_; }
  qsizetype columns() const { return columns_; }

  // Every text a cell shows; unused texts may be among them.
  qsizetype textCount() const { return static_cast<qsizetype>(texts_.size()); }
  const QString& text(qsizetype position) const { return *texts_[static_cast<std::size_t>(position)]; }
  // Whether the row has its cells yet.
  bool hasCells(qsizetype row) const { return !cells_.empty() && cells_[index(row, columns_, 0)] != kNoCells; }
  // The positions of a row's cell texts, in column order.
  std::span<const std::uint32_t> cells(qsizetype row) const {
    return {cells_.data() + row * columns_, static_cast<std::size_t>(columns_)};
  }
  const QString& cell(qsizetype row, qsizetype column) const { return text(cells_[index(row, columns_, column)]); }
  // Null when the row has no such id.
  const QString* idOf(qsizetype row, IdField field) const { return ids_[index(row, kIdFields, field)]; }
  std::int64_t amount(qsizetype row, qsizetype slot) const { return amounts_[index(row, amountCount_, slot)]; }

  // Room for `rows` rows, each adding about `texts` texts; rows added
  // without cells need no room for them.
  void reserve(qsizetype rows, qsizetype texts, bool withCells = true) {
    texts_.reserve(texts_.size() + static_cast<std::size_t>(rows * texts));
    if (withCells) cells_.reserve(static_cast<std::size_t>(rows * columns_));
    ids_.reserve(static_cast<std::size_t>(rows * kIdFields));
    amounts_.reserve(static_cast<std::size_t>(rows * amountCount_));
  }
  // A text that outlives the table (one of the snapshot's).
  std::uint32_t addText(const QString* text) {
    texts_.push_back(text);
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }
  // A text made for the table.
  std::uint32_t addText(QString text) { return addText(own(std::move(text))); }
  // Keeps a made text (an id or a cell) for the life of the table.
  const QString* own(QString text) {
    owned_.push_back(std::move(text));
    return &owned_.back();
  }
  // The caller gives columns() cells and the view's amount count.
  void append(std::initializer_list<std::uint32_t> cells, const Ids& ids, std::initializer_list<std::int64_t> amounts) {
    appendRow({cells.begin(), cells.size()}, ids, amounts);
  }
  void appendRow(std::span<const std::uint32_t> cells, const Ids& ids, std::initializer_list<std::int64_t> amounts) {
    cells_.insert(cells_.end(), cells.begin(), cells.end());
    appendWithoutCells(ids, amounts);
  }
  // A row whose cells come later through setCells.
  void appendWithoutCells(const Ids& ids, std::initializer_list<std::int64_t> amounts) {
    for (const QString* at : ids) ids_.push_back(at);
    for (const std::int64_t amount : amounts) amounts_.push_back(amount);
    ++size_;
  }
  // The cells of a row added without them: columns() of them.
  void setCells(qsizetype row, std::span<const std::uint32_t> cells) {
    if (cells_.empty()) cells_.assign(static_cast<std::size_t>(size_ * columns_), kNoCells);
    std::copy(cells.begin(), cells.end(), cells_.begin() + static_cast<std::ptrdiff_t>(index(row, columns_, 0)));
  }
  void removeLast() {
    --size_;
    cells_.resize(static_cast<std::size_t>(size_ * columns_));
    ids_.resize(static_cast<std::size_t>(size_ * kIdFields));
    amounts_.resize(static_cast<std::size_t>(size_ * amountCount_));
  }

 private:
  static constexpr qsizetype kIdFields = 5;
  static constexpr std::uint32_t kNoCells = 0xFFFFFFFFU;
  static std::size_t index(qsizetype row, qsizetype width, qsizetype at) {
    return static_cast<std::size_t>(row * width + at);
  }

  qsizetype columns_;
  qsizetype amountCount_;
  qsizetype size_ = 0;
  std::deque<QString> owned_;  // never moves its elements
  std::vector<const QString*> texts_;
  std::vector<std::uint32_t> cells_;
  std::vector<const QString*> ids_;
  std::vector<std::int64_t> amounts_;
};

}  // namespace carvelo
