/*
 * Checks the extra details of an invoice against a fixed list of keys, each with its own maximum
 * length.
 */
#include "core/records/commands.h"

namespace carvelo {

bool validInvoiceDetails(const StringMap& details) {
  static const QHash<QString, qsizetype> limits{
      {QStringLiteral("clinic"), 200},
      {QStringLiteral("address"), 1000},
      {QStringLiteral("pan"), 1000},
      {QStringLiteral("insurance"), 1000},
      {QStringLiteral("invoiceFooter"), 1000},
      {QStringLiteral("invoiceLogo"), 350000},
      {QStringLiteral("customerAddress"), 1000},
      {QStringLiteral("customerPhone"), 100},
  };
  for (const auto& [key, value] : details) {
    // An unknown key fails the whole map, a value exactly at its limit passes, and an empty map is
    // valid.
    const auto limit = limits.constFind(key);
    if (limit == limits.cend() || value.size() > *limit) return false;
  }
  return true;
}

}  // namespace carvelo
