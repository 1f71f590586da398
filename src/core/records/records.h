#pragma once

#include "core/records/enums.h"
#include "core/records/medicine_price.h"
#include "core/support/date_time.h"
#include "core/support/string_map.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// The records of a snapshot. Money fields ending in Minor are paisa of NPR;
// quantities are whole units; every date counts only by its calendar day.

struct Medicine {
  QString id;
  QString name;
  QString generic;
  QString manufacturer;
  QString category;
  std::int64_t currentSellingPriceMinor = 0;
  std::optional<MedicinePrice> sellingPrice;
  std::optional<std::int64_t> mrpMinor;
  std::optional<MedicinePrice> mrpPrice;
  std::int64_t lowStockThreshold = 0;
  std::optional<QString> supplierId;
  QString notes;

  // Catalogue text search: the trimmed, lower-cased query lies in the
  // lower-cased name, generic name, manufacturer or category. A blank query
  // matches every medicine. Not the inventory search key: no inner
  // white space is collapsed and the category counts.
  bool matches(const QString& query) const;
  // The medicines that match, in the given order.
  static QList<Medicine> search(const QList<Medicine>& medicines, const QString& query);

  friend bool operator==(const Medicine&, const Medicine&) = default;
};

struct MedicineBatch {
  QString id;
  QString medicineName;
  std::optional<QString> medicineId;
  std::optional<QString> supplierId;
  std::optional<std::int64_t> purchaseRateMinor;
  std::optional<MedicinePrice> purchasePrice;
  QString batchNumber;
  DateTime manufacturedAt;
  DateTime expiresAt;
  std::int64_t quantity = 0;
  std::int64_t lowStockThreshold = 0;

  // Whole days from the day to the expiry day; 0 on the expiry day itself.
  std::int64_t remainingDays(const DateTime& day) const;
  // At least one unit and not past its expiry day.
  bool isAvailableAt(const DateTime& day) const;

  friend bool operator==(const MedicineBatch&, const MedicineBatch&) = default;
};

struct Sale {
  QString id;
  QString invoice;
  QString customer;
  DateTime date;
  std::int64_t totalMinor = 0;
  std::int64_t discountMinor = 0;
  std::optional<std::int64_t> discountBasisPoints;
  std::optional<StringMap> invoiceDetails;
  std::optional<QString> invoiceNumber;
  std::optional<std::int64_t> invoiceSerial;
  std::optional<QString> fiscalYear;
  std::int64_t paidMinor = 0;

  // The issued invoice number when there is one, else the sale's reference.
  QString displayInvoice() const { return invoiceNumber.value_or(invoice); }

  friend bool operator==(const Sale&, const Sale&) = default;
};

struct Purchase {
  DateTime date;
  std::int64_t totalMinor = 0;
  QString id;
  QString invoice;

  friend bool operator==(const Purchase&, const Purchase&) = default;
};

// Identified by its position in the snapshot's expense list.
struct Expense {
  DateTime date;
  std::int64_t amountMinor = 0;

  friend bool operator==(const Expense&, const Expense&) = default;
};

struct CashReceipt {
  DateTime date;
  std::int64_t amountMinor = 0;
  QString saleId;

  friend bool operator==(const CashReceipt&, const CashReceipt&) = default;
};

struct DemoSupplier {
  QString id;
  QString name;

  friend bool operator==(const DemoSupplier&, const DemoSupplier&) = default;
};

struct TransactionLine {
  QString id;
  QString invoiceId;
  QString reference;
  DateTime date;
  QString medicineId;
  QString batchId;
  std::int64_t quantity = 0;
  std::int64_t unitPriceMinor = 0;
  std::int64_t discountMinor = 0;
  ConfirmationStatus status = ConfirmationStatus::confirmed;

  friend bool operator==(const TransactionLine&, const TransactionLine&) = default;
};

struct SaleLine : TransactionLine {
  // Medicine name, a line feed and the batch number, when the sale carries
  // invoice details.
  std::optional<QString> particulars;

  friend bool operator==(const SaleLine&, const SaleLine&) = default;
};

struct PurchaseLine : TransactionLine {
  std::optional<MedicinePrice> originalPrice;

  friend bool operator==(const PurchaseLine&, const PurchaseLine&) = default;
};

struct StockMovement {
  QString id;
  DateTime date;
  QString reference;
  QString medicineId;
  QString batchId;
  MovementKind kind = MovementKind::adjustment;
  std::int64_t quantity = 0;
  std::optional<QString> lineId;
  std::int64_t unitPriceMinor = 0;
  ConfirmationStatus status = ConfirmationStatus::confirmed;

  friend bool operator==(const StockMovement&, const StockMovement&) = default;
};

// Stock a batch held before its recorded movements.
struct OpeningBalance {
  DateTime date;
  QString batchId;
  std::int64_t quantity = 0;
  std::optional<std::int64_t> purchaseRateMinor;
  QString reference;

  friend bool operator==(const OpeningBalance&, const OpeningBalance&) = default;
};

}  // namespace carvelo
