#pragma once

#include "core/records/ledger_records.h"
#include "core/support/json.h"
#include "core/support/persistent_list.h"
#include "core/support/string_map.h"

#include <QByteArray>
#include <QSet>

#include <optional>
#include <string_view>

namespace carvelo {

// The parts of a ledger; every member defaults to empty.
struct LedgerData {
  PersistentList<Party> parties;
  PersistentList<LedgerPayment> payments;
  PersistentList<LedgerReturn> returns;
  PersistentList<ExpenseReversal> reversals;
  StringMap saleCustomers;     // sale id -> customer party id
  StringMap expenseLabels;     // expense position -> "category · description"
  StringMap settings;          // clinic and invoice preferences
  StringMap reminderStatuses;  // sale id -> follow-up status
  StringMap commands;          // operation id -> fingerprint; "sale-cash:"/"purchase-cash:" entries
};

// The parts a copy replaces; unset members are taken over.
struct LedgerChanges {
  std::optional<PersistentList<Party>> parties;
  std::optional<PersistentList<LedgerPayment>> payments;
  std::optional<PersistentList<LedgerReturn>> returns;
  std::optional<PersistentList<ExpenseReversal>> reversals;
  std::optional<StringMap> saleCustomers;
  std::optional<StringMap> expenseLabels;
  std::optional<StringMap> settings;
  std::optional<StringMap> reminderStatuses;
  std::optional<StringMap> commands;
};

// The part of a snapshot that the ledger operations keep. Immutable: every
// accessor is const and a change gives a new ledger.
class BusinessLedger {
 public:
  BusinessLedger() = default;
  explicit BusinessLedger(LedgerData data) : data_(std::move(data)) {}

  const PersistentList<Party>& parties() const { return data_.parties; }
  const PersistentList<LedgerPayment>& payments() const { return data_.payments; }
  const PersistentList<LedgerReturn>& returns() const { return data_.returns; }
  const PersistentList<ExpenseReversal>& reversals() const { return data_.reversals; }
  const StringMap& saleCustomers() const { return data_.saleCustomers; }
  const StringMap& expenseLabels() const { return data_.expenseLabels; }
  const StringMap& settings() const { return data_.settings; }
  const StringMap& reminderStatuses() const { return data_.reminderStatuses; }
  const StringMap& commands() const { return data_.commands; }

  BusinessLedger copyWith(LedgerChanges changes) const;

  // "parties", "payments", "returns", "reversals", then the five maps.
  Json toJson() const;
  // FormatError "Duplicate or blank ledger identifiers." or "Invalid ledger
  // amounts."; TypeError for a missing member or a wrong type.
  static BusinessLedger fromJson(const Json& json);

 private:
  LedgerData data_;
};

// True when every record has an id that is not blank and no two share one:
// the identity rule of the ledger's lists.
template <typename Record>
bool uniqueNonBlankIds(const PersistentList<Record>& records) {
  QSet<QString> seen;
  seen.reserve(records.size());
  for (const Record& record : records) {
    if (record.id.trimmed().isEmpty() || seen.contains(record.id)) return false;
    seen.insert(record.id);
  }
  return true;
}

// The checks on a ledger's records once they are read: the FormatError
// message ("Duplicate or blank ledger identifiers." or "Invalid ledger
// amounts."), or nothing when they pass.
std::optional<QString> ledgerRecordsFault(const LedgerData& data);

// The map of the ledger stored under `name` ("saleCustomers",
// "expenseLabels", "settings", "reminderStatuses", "commands"), or null.
StringMap* ledgerMapNamed(LedgerData& data, std::string_view name);

// One element of the ledger list named `list` ("parties"), read by the
// record's fromJson; TypeError "<list> must hold objects." for anything but
// an object.
template <typename Record>
Record ledgerRecordFromJson(const Json& element, const char* list);

// "legacy-customer:" and the URL-safe Base64 (with padding) of the name's
// UTF-8 bytes: the customer id of a sale without a registered customer.
QString legacyCustomerId(const QString& customerName);

// URL-safe Base64 with "=" padding of the text's UTF-8 bytes.
QString base64UrlOfText(const QString& text);

// The PNG bytes of a stored invoice logo, or nothing for any defect.
std::optional<QByteArray> decodeInvoiceLogo(const std::optional<QString>& text);

}  // namespace carvelo
