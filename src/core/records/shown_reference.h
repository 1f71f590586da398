#pragma once

#include <QString>

#include <optional>

namespace carvelo {

class DashboardSnapshot;
class SnapshotIndex;
struct TransactionLine;

// A sale is named on screen by the invoice number issued to it, else by its
// invoice text; a hosted sale is made under a provisional reference that
// means nothing to the customer. Stored records keep the texts they were made
// with: only what is shown changes.

// The number issued to the sale made under `saleReference`, else the reference itself.
const QString& shownSaleReference(const SnapshotIndex& index, const QString& saleReference);

// The same for a sale line, found through its sale's id: a look-up the snapshot's reads already keep.
const QString& shownSaleLineReference(const DashboardSnapshot& snapshot, const TransactionLine& saleLine);

// A customer return's stock movement reference, "Sales return <sale reference> · <reason>", with the sale named
// as above; nothing for any other text, or when the sale has no other name.
std::optional<QString> shownReturnReference(const SnapshotIndex& index, const QString& reference);

// The reference of a stock movement or line as a history shows it: a sale's, or a customer return's, as above.
// Any other text as it is.
QString shownReference(const SnapshotIndex& index, const QString& reference);

// The reference a return's stock movement carries.
QString returnMovementReference(bool customer, const QString& lineReference, const QString& reason);

}  // namespace carvelo
