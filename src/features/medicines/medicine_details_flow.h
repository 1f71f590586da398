#pragma once

#include "core/records/records.h"
#include "features/medicines/medicine_record_source.h"
#include "features/medicines/record_table_model.h"

#include <QObject>
#include <QString>

#include <optional>

namespace carvelo {

class AppScope;

// "Confirmed", or "Pending (excluded)" / "Rejected (excluded)" for a line
// the figures leave out.
QString historyLineStatusText(ConfirmationStatus status);
// A history line's net amount: quantity × recorded unit price − discount.
QString historyLineAmountText(const TransactionLine& line);

// What the desktop and the phone details pages share: one medicine followed
// through the snapshot, the batch its histories are narrowed to, the
// purchase and sale histories, and where a history's reference leads.
class MedicineDetailsFlow : public QObject {
  Q_OBJECT

 public:
  MedicineRecordSource& source() const { return *source_; }
  MedicineRecordSource::State state() const { return source_->state(); }
  // "/medicines/<id>": the way back from every record the page opens.
  QString path() const;

  QString title() const;
  const MedicineBatch* selectedBatch() const;
  // A batch id is selected that names none of the medicine's batches.
  bool batchUnknown() const;

  RecordTableModel<PurchaseLine>& purchases() const { return *purchases_; }
  RecordTableModel<SaleLine>& sales() const { return *sales_; }
  // What a history shows for a reference (MedicineRecord::shownReference).
  QString shownReference(const QString& reference) const;
  void go(const QString& location);

 protected:
  MedicineDetailsFlow(AppScope& scope, const QString& medicineId, std::optional<QString> batchId, QObject* parent);

  // The purchase and sale histories, both with these cells.
  template <typename Cell>
  void makeLineHistories(int columns, const Cell& cell) {
    purchases_ = new RecordTableModel<PurchaseLine>(columns, cell, this);
    sales_ = new RecordTableModel<SaleLine>(columns, cell, this);
  }
  // Only a shown history is narrowed; the others wait until they are chosen.
  void fillLineHistories(bool purchasesShown, bool salesShown);
  // A history line's own record, or the invoice of the sale with that
  // invoice text; nothing when the page's own fallback applies.
  std::optional<QString> recordLocation(const QString& reference, bool purchase,
                                        const std::optional<QString>& lineId) const;

  AppScope& scope_;
  MedicineRecordSource* source_;
  std::optional<QString> selectedBatchId_;
  RecordTableModel<PurchaseLine>* purchases_ = nullptr;
  RecordTableModel<SaleLine>* sales_ = nullptr;
};

}  // namespace carvelo
