#pragma once

#include "core/records/records.h"
#include "core/support/date_time.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace carvelo {

// The batches that expire within three calendar months, as the dashboard's
// expiry table pages through them: medicine and batch number, expiry day,
// days left from the reference day.
class ExpiringBatchesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { medicine, expiry, remaining };
  // The batch number under the medicine's name.
  static constexpr int kBatchNumberRole = Qt::UserRole + 1;

  explicit ExpiringBatchesModel(QObject* parent = nullptr);

  static QStringList titles();

  void setBatches(QList<MedicineBatch> batches, const DateTime& referenceDate);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QList<MedicineBatch> batches_;
  DateTime referenceDate_;
};

}  // namespace carvelo
