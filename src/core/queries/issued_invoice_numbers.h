#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"

#include <QHash>
#include <QString>

namespace carvelo {

// The invoice numbers issued to the sales that some sale lines belong to, by
// the invoice text each sale was made under. A history names a sale by its
// number once it has one: a hosted sale is made under a provisional
// reference, which means nothing to the user.
class IssuedInvoiceNumbers {
 public:
  IssuedInvoiceNumbers() = default;
  // Each line's sale is found through the snapshot's index.
  template <typename SaleLines>
  IssuedInvoiceNumbers(const DashboardSnapshot& snapshot, const SaleLines& lines) {
    for (const SaleLine& line : lines) add(snapshot, line);
  }

  // The number issued to the sale made under `reference`; else `reference`.
  const QString& shown(const QString& reference) const;

 private:
  void add(const DashboardSnapshot& snapshot, const SaleLine& line);

  QHash<QString, QString> numbers_;
};

}  // namespace carvelo
