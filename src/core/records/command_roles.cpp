#include "core/records/command_roles.h"

#include <algorithm>

namespace carvelo {

const std::array<std::string_view, 13>& ledgerCommandTypes() {
  static constexpr std::array<std::string_view, 13> kTypes = {
      "medicine.register", "medicine.edit",   "batch.register", "purchase.confirm", "sale.confirm",
      "party.save",        "payment.record",  "return.record",  "expense.record",   "expense.reverse",
      "preferences.save",  "reminder.status", "stock.adjust"};
  return kTypes;
}

bool isLedgerCommandType(std::string_view type) {
  const auto& types = ledgerCommandTypes();
  return std::find(types.begin(), types.end(), type) != types.end();
}

const std::vector<std::string_view>* commandTypesOfRole(std::string_view role) {
  static const std::vector<std::string_view> kAll(ledgerCommandTypes().begin(), ledgerCommandTypes().end());
  static const std::vector<std::string_view> kCashier = {"sale.confirm", "reminder.status"};
  static const std::vector<std::string_view> kInventoryOperator = {"medicine.register", "medicine.edit",
                                                                   "batch.register", "purchase.confirm"};
  static const std::vector<std::string_view> kNone;
  if (role == "owner" || role == "manager") return &kAll;
  if (role == "cashier") return &kCashier;
  if (role == "inventoryOperator") return &kInventoryOperator;
  if (role == "viewer") return &kNone;
  return nullptr;
}

}  // namespace carvelo
