#pragma once

#include "ui/design_system/paged_rows_model.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace carvelo {

// Rows of one kind of record under fixed columns. A cell's text is made
// only when a view asks for it, so a history of any length costs the
// rows shown.
template <typename Row>
class RecordTableModel : public PagedRowsModel {
 public:
  using Cell = std::function<QString(const Row& row, int column)>;

  RecordTableModel(int columns, Cell cell, QObject* parent = nullptr)
      : PagedRowsModel(columns, parent), cell_(std::move(cell)) {}

  void setRows(QList<Row> rows) {
    rows_ = std::move(rows);
    show(static_cast<int>(rows_.size()), [this](int row, int column) { return cell_(rows_.at(row), column); });
  }
  const QList<Row>& rows() const { return rows_; }
  const Row& rowAt(int row) const { return rows_.at(row); }

 private:
  Cell cell_;
  QList<Row> rows_;
};

}  // namespace carvelo
