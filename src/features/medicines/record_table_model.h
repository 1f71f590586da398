#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace carvelo {

// Rows of one kind of record under fixed columns. A cell's text is made
// only when a view asks for it, so a history of any length costs the
// rows shown.
template <typename Row>
class RecordTableModel : public QAbstractTableModel {
 public:
  using Cell = std::function<QString(const Row& row, int column)>;

  RecordTableModel(int columns, Cell cell, QObject* parent = nullptr)
      : QAbstractTableModel(parent), columns_(columns), cell_(std::move(cell)) {}

  void setRows(QList<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const QList<Row>& rows() const { return rows_; }
  const Row& rowAt(int row) const { return rows_.at(row); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : columns_; }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return {};
    return cell_(rows_.at(index.row()), index.column());
  }

 private:
  int columns_;
  Cell cell_;
  QList<Row> rows_;
};

}  // namespace carvelo
