#pragma once

#include "core/queries/medicine_details.h"
#include "core/records/dashboard_snapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace carvelo {

// One medicine of one snapshot with its histories, read once per snapshot:
// choosing a batch or a tab then narrows these lists and reads nothing
// of the snapshot's history again.
class MedicineRecord {
 public:
  // Nothing when the snapshot holds no medicine with this id.
  static std::optional<MedicineRecord> read(const SnapshotPtr& snapshot, const QString& medicineId);

  const MedicineDetails& details() const { return details_; }
  const Medicine& medicine() const { return details_.medicine(); }
  const SnapshotPtr& snapshot() const { return details_.snapshot(); }
  const std::optional<UnitPriceRange>& purchaseRange() const { return purchaseRange_; }

  // The medicine's batch with this id, or null.
  const MedicineBatch* batch(const QString& batchId) const;
  // The batch number of the medicine's batch, else the id itself.
  QString batchName(const QString& batchId) const;

  // Newest first; only the batch's entries when one is given, each keeping
  // the running balance of the whole medicine.
  QList<StockHistoryEntry> history(const MedicineBatch* batch = nullptr) const;
  QList<PurchaseLine> purchases(const MedicineBatch* batch = nullptr) const;
  QList<SaleLine> sales(const MedicineBatch* batch = nullptr) const;

  // The first sale whose invoice text is exactly `reference`, or null.
  const Sale* saleWithInvoice(const QString& reference) const;
  // How a history row names its sale or purchase: a sale by the invoice
  // number issued to it, once it has one (a hosted sale is made under a
  // provisional reference), anything else by its reference.
  QString shownReference(const QString& reference) const;

 private:
  explicit MedicineRecord(MedicineDetails details);

  MedicineDetails details_;
  QList<StockHistoryEntry> history_;
  QList<PurchaseLine> purchases_;
  QList<SaleLine> sales_;
  std::optional<UnitPriceRange> purchaseRange_;
};

}  // namespace carvelo
