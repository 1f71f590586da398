/*
 * Replaces the invoice text a sale was made under by its issued number, from a table filled line
 * by line.
 */
#include "core/queries/issued_invoice_numbers.h"

#include "core/records/snapshot_index.h"

#include <optional>

namespace carvelo {

// The result may be the argument itself, so it must not outlive the string passed in.
const QString& IssuedInvoiceNumbers::shown(const QString& reference) const {
  const auto issued = numbers_.constFind(reference);
  return issued == numbers_.cend() ? reference : *issued;
}

void IssuedInvoiceNumbers::add(const DashboardSnapshot& snapshot, const SaleLine& line) {
  if (numbers_.contains(line.reference)) return;
  const std::optional<qsizetype> at = snapshot.index().saleIds().first(line.invoiceId);
  if (!at) return;
  const Sale& sale = snapshot.sales().at(*at);
  if (sale.invoiceNumber) numbers_.insert(sale.invoice, *sale.invoiceNumber);
}

}  // namespace carvelo
