// The demo shop as a signed-in desktop holds it: sale s1 was made under a provisional reference and then issued its
// number, s2 waits for one; the lines and movements of both carry the provisional texts.

#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/shown_reference.h"
#include "data/demo_repository.h"

namespace carvelo::testing {

inline const QString kIssuedSaleReference = QStringLiteral("PROVISIONAL-SALE-one");
inline const QString kIssuedNumber = QStringLiteral("INV-2026/27-000003");
inline const QString kWaitingSaleReference = QStringLiteral("PROVISIONAL-SALE-two");

// With the stock movements of a customer return of 1 unit of sale line sl1, restocked, and of a supplier return of
// 1 unit of purchase line pl1: together they leave batch b1 as it was.
inline SnapshotPtr signedInDemoShop() {
  const SnapshotPtr base = builtInDemoSnapshot();
  const auto provisional = [](const QString& saleId) -> std::optional<QString> {
    if (saleId == QLatin1String("s1")) return kIssuedSaleReference;
    if (saleId == QLatin1String("s2")) return kWaitingSaleReference;
    return std::nullopt;
  };
  QHash<QString, QString> renamed;  // demo invoice text -> provisional one
  PersistentList<Sale> sales = base->sales();
  for (qsizetype i = 0; i < sales.size(); ++i) {
    Sale sale = sales.at(i);
    const std::optional<QString> made = provisional(sale.id);
    if (!made) continue;
    renamed.insert(sale.invoice, *made);
    sale.invoice = *made;
    sale.invoiceNumber = sale.id == QLatin1String("s1") ? std::optional<QString>(kIssuedNumber) : std::nullopt;
    sales.replace(i, sale);
  }
  PersistentList<SaleLine> lines = base->saleLines();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    SaleLine line = lines.at(i);
    if (const std::optional<QString> made = provisional(line.invoiceId)) {
      line.reference = *made;
      lines.replace(i, line);
    }
  }
  PersistentList<StockMovement> movements = base->stockMovements();
  for (qsizetype i = 0; i < movements.size(); ++i) {
    StockMovement movement = movements.at(i);
    if (renamed.contains(movement.reference)) {
      movement.reference = renamed.value(movement.reference);
      movements.replace(i, movement);
    }
  }
  movements.append(StockMovement{QStringLiteral("return:customer"), base->referenceDate(),
                                 returnMovementReference(true, kIssuedSaleReference, QStringLiteral("Sealed strip")),
                                 QStringLiteral("m1"), QStringLiteral("b1"), MovementKind::adjustment, 1, std::nullopt,
                                 0, ConfirmationStatus::confirmed});
  movements.append(
      StockMovement{QStringLiteral("return:supplier"), base->referenceDate(),
                    returnMovementReference(false, base->purchaseLines().first().reference, QStringLiteral("Leaking")),
                    QStringLiteral("m1"), QStringLiteral("b1"), MovementKind::adjustment, -1, std::nullopt, 0,
                    ConfirmationStatus::confirmed});
  return base->copyWith(SnapshotChanges{.sales = sales, .saleLines = lines, .stockMovements = movements});
}

}  // namespace carvelo::testing
