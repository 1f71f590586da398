/*
 * Lists the members that refer to other records and picks the collection each one points into.
 * Most are settled by the member's name alone; invoice and line references also depend on the
 * record.
 */
#include "ledger_wire/record_references.h"

#include "ledger_wire/collections.h"

#include <cstring>

namespace carvelo::wire {

const std::array<const char*, 8>& referenceMembers() {
  static const std::array<const char*, 8> members = {"medicineId", "batchId", "supplierId", "partyId",
                                                     "customerId", "saleId",  "invoiceId",  "lineId"};
  return members;
}

QStringView referencedCollection(QStringView collection, const char* member, const Json& record) {
  const auto is = [member](const char* name) { return std::strcmp(member, name) == 0; };
  if (is("medicineId")) return kMedicines;
  if (is("batchId")) return kBatches;
  if (is("saleId")) return kSales;
  if (is("invoiceId") || is("lineId")) {
    const Json kind = record.value("kind", Json());
    // A payment of kind "supplier" points to purchases; a sale line, which has no kind, points to
    // sales.
    const bool purchaseSide =
        kind == "supplier" || collection == kPurchaseLines || (collection == kStockMovements && kind == "purchase");
    if (is("invoiceId")) return purchaseSide ? kPurchases : kSales;
    return purchaseSide ? kPurchaseLines : kSaleLines;
  }
  // An unlisted name ends here too, so a new reference member needs its own branch above unless it
  // names a party.
  return kParties;  // supplierId, partyId, customerId
}

}  // namespace carvelo::wire
