#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/ledger_records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

namespace carvelo {

// One medicine as the sale screen offers it.
struct SaleMedicineChoice {
  QString id;
  QString name;
  // The lower-cased name, a blank and the lower-cased generic name.
  QString searchText;
  std::int64_t sellable = 0;
  std::int64_t sellingPriceMinor = 0;
};

// The customers and medicines of one snapshot as the sale screen chooses
// from them, with each medicine's sellable stock. Built once per snapshot,
// so typing only filters what is here.
class SaleCatalogue {
 public:
  SaleCatalogue() = default;
  explicit SaleCatalogue(const SnapshotPtr& snapshot);

  // By lower-cased name.
  const QList<Party>& customers() const { return customers_; }
  // In snapshot order.
  const QList<SaleMedicineChoice>& medicines() const { return medicines_; }

  const Party* customer(const QString& id) const;
  const SaleMedicineChoice* medicine(const QString& id) const;
  // Units of the medicine that may be sold today; 0 for an unknown one.
  std::int64_t sellable(const QString& medicineId) const;

  // Positions in medicines() of those the search text finds.
  QList<int> matching(const QString& search) const;
  static bool matches(const SaleMedicineChoice& medicine, const QString& search);

 private:
  QList<Party> customers_;
  QList<SaleMedicineChoice> medicines_;
  QHash<QString, int> customerAt_;
  QHash<QString, int> medicineAt_;
};

}  // namespace carvelo
