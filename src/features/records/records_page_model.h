#pragma once

#include "features/records/record_rows.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace carvelo {

// The rows of the shown page only (at most 25), under the view's column
// titles plus an optional "Details" column that the table fills with
// controls. However many rows match, the table never sees more than a page.
class RecordsPageModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // `positions` are the page's rows in `rows`.
  void showPage(RecordRowsPtr rows, std::vector<qsizetype> positions, bool detailsColumn);

  QStringList titles() const;
  DesktopRecord recordAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  RecordRowsPtr rows_;
  std::vector<qsizetype> positions_;
  bool details_ = false;
};

inline const QString kDetailsColumn = QStringLiteral("Details");

}  // namespace carvelo
