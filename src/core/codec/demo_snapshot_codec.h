#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"

#include <QString>

#include <string>
#include <string_view>

namespace carvelo {

// The one JSON form of a whole snapshot, strict in both directions. Reading
// refuses anything unknown, mistyped, out of range or unrelated, with a
// sentence that names the place; writing re-reads what it wrote. Stateless,
// so any thread may use it.
class DemoSnapshotCodec {
 public:
  // The version 2 document object; checks nothing.
  static Json toJson(const DashboardSnapshot& snapshot);
  // InvalidDemoDataException, IncompatibleDemoDataException, or a price or
  // type failure where a record says so.
  static SnapshotPtr fromJson(const Json& document);

  // The compact text of toJson, written directly; refuses what fromJson of
  // that text would refuse, with the same failure.
  static QString encode(const DashboardSnapshot& snapshot);
  static std::string encodeUtf8(const DashboardSnapshot& snapshot);
  // "Invalid JSON: ..." for a syntax error, then fromJson; the same result
  // and failures, read in one pass where the text is as usual.
  static SnapshotPtr decode(const QString& text);
  static SnapshotPtr decodeUtf8(std::string_view text);

  // Record objects as stored in database rows and sync payloads.
  static Json supplierToJson(const DemoSupplier& supplier);
  static Json medicineToJson(const Medicine& medicine);
  static Json batchToJson(const MedicineBatch& batch);
  static Json saleToJson(const Sale& sale);
  static Json receiptToJson(const CashReceipt& receipt);
  static Json purchaseToJson(const Purchase& purchase);
  static Json expenseToJson(const Expense& expense);
  static Json saleLineToJson(const SaleLine& line);
  static Json purchaseLineToJson(const PurchaseLine& line);
  static Json movementToJson(const StockMovement& movement);
  static Json openingBalanceToJson(const OpeningBalance& balance);
};

}  // namespace carvelo
