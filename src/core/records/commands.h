#pragma once

#include "core/records/enums.h"
#include "core/records/ledger_records.h"
#include "core/records/medicine_price.h"
#include "core/support/date_time.h"
#include "core/support/string_map.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace carvelo {

// Write commands are plain values: built once per draft, checked only by the
// engine that runs them, and resubmitted unchanged on every retry so that a
// retry is recognised as a replay by its key.

struct SaleItem {
  QString medicineId;
  std::int64_t quantity = 0;
  std::int64_t unitPriceMinor = 0;

  friend bool operator==(const SaleItem&, const SaleItem&) = default;
};

struct CreateSaleCommand {
  QString idempotencyKey;
  QString invoice;
  QString customer;
  std::optional<QString> customerId;
  QList<SaleItem> items;
  std::int64_t paidMinor = 0;
  std::int64_t discountMinor = 0;
  std::optional<std::int64_t> discountBasisPoints;
  std::optional<StringMap> invoiceDetails;

  friend bool operator==(const CreateSaleCommand&, const CreateSaleCommand&) = default;
};

struct PurchaseItem {
  QString medicineId;
  std::optional<QString> batchId;  // an existing batch to restock
  QString batchNumber;
  DateTime manufacturedAt;
  DateTime expiresAt;
  std::optional<QString> supplierId;
  std::int64_t quantity = 0;
  std::int64_t unitPriceMinor = 0;
  std::optional<MedicinePrice> originalPrice;

  friend bool operator==(const PurchaseItem&, const PurchaseItem&) = default;
};

struct CreatePurchaseCommand {
  QString idempotencyKey;
  QString invoice;
  QList<PurchaseItem> items;
  std::int64_t paidMinor = 0;

  friend bool operator==(const CreatePurchaseCommand&, const CreatePurchaseCommand&) = default;
};

struct AdjustStockCommand {
  QString idempotencyKey;
  QString batchId;
  std::int64_t quantityChange = 0;
  QString reason;
  bool demoApproved = false;

  friend bool operator==(const AdjustStockCommand&, const AdjustStockCommand&) = default;
};

// The seven ledger commands; `key` is the caller's operation identifier.
struct SetReminderStatus {
  QString key;
  QString saleId;
  QString status;
  friend bool operator==(const SetReminderStatus&, const SetReminderStatus&) = default;
};

struct SavePreferences {
  QString key;
  StringMap values;
  friend bool operator==(const SavePreferences&, const SavePreferences&) = default;
};

struct ReverseOperatingExpense {
  QString key;
  std::int64_t index = 0;
  QString reason;
  friend bool operator==(const ReverseOperatingExpense&, const ReverseOperatingExpense&) = default;
};

struct RecordOperatingExpense {
  QString key;
  QString category;
  QString description;
  std::int64_t amountMinor = 0;
  DateTime date;
  friend bool operator==(const RecordOperatingExpense&, const RecordOperatingExpense&) = default;
};

struct ProcessReturn {
  QString key;
  QString lineId;
  QString reason;
  PartyKind kind = PartyKind::customer;
  std::int64_t quantity = 0;
  bool restock = false;
  friend bool operator==(const ProcessReturn&, const ProcessReturn&) = default;
};

struct RecordPayment {
  QString key;
  std::optional<QString> partyId;
  std::optional<QString> invoiceId;
  PartyKind kind = PartyKind::customer;
  std::int64_t amountMinor = 0;
  friend bool operator==(const RecordPayment&, const RecordPayment&) = default;
};

struct SaveParty {
  QString key;
  Party party;
  friend bool operator==(const SaveParty&, const SaveParty&) = default;
};

using LedgerCommand = std::variant<SetReminderStatus, SavePreferences, ReverseOperatingExpense, RecordOperatingExpense,
                                   ProcessReturn, RecordPayment, SaveParty>;

inline const QString& ledgerCommandKey(const LedgerCommand& command) {
  return std::visit([](const auto& c) -> const QString& { return c.key; }, command);
}

// True when every key is a known invoice-details key and every value fits its
// maximum length in UTF-16 code units.
bool validInvoiceDetails(const StringMap& details);

}  // namespace carvelo
