#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace carvelo {

// One entry of a choice: the record's id and the text shown for it.
struct CatalogueChoice {
  QString id;
  QString label;
  friend bool operator==(const CatalogueChoice&, const CatalogueChoice&) = default;
};

// What the purchase entry chooses from, read once per snapshot: medicines
// and suppliers in snapshot order, and each medicine's batches.
class PurchaseCatalogue {
 public:
  explicit PurchaseCatalogue(const DashboardSnapshot& snapshot);

  const QList<CatalogueChoice>& medicines() const { return medicines_; }
  const QList<CatalogueChoice>& suppliers() const { return suppliers_; }
  // The batches of the medicine, or those without a medicine for none, in
  // snapshot order (empty and expired ones too).
  const QList<MedicineBatch>& batchesOf(const std::optional<QString>& medicineId) const;
  const MedicineBatch* batch(const std::optional<QString>& medicineId, const QString& batchId) const;

  bool hasMedicine(const QString& id) const { return medicineNames_.contains(id); }
  bool hasSupplier(const QString& id) const { return supplierNames_.contains(id); }
  // The medicine's name; its id when the snapshot no longer holds it.
  QString medicineName(const QString& id) const;
  // The first supplier's name with that id; nothing when none has it.
  std::optional<QString> supplierName(const QString& id) const;

 private:
  QList<CatalogueChoice> medicines_;
  QList<CatalogueChoice> suppliers_;
  QHash<QString, QString> medicineNames_;
  QHash<QString, QString> supplierNames_;
  QHash<QString, QList<MedicineBatch>> batchesByMedicine_;
  QList<MedicineBatch> batchesWithoutMedicine_;
};

}  // namespace carvelo
