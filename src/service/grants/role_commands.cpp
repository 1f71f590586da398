#include "service/grants/role_commands.h"

namespace carvelo::service {

const std::vector<std::string>& roleCommandTypes(std::string_view role) {
  static const std::vector<std::string> full = {
      "medicine.register", "medicine.edit",   "batch.register", "purchase.confirm", "sale.confirm",
      "party.save",        "payment.record",  "return.record",  "expense.record",   "expense.reverse",
      "preferences.save",  "reminder.status", "stock.adjust"};
  static const std::vector<std::string> cashier = {"sale.confirm", "reminder.status"};
  static const std::vector<std::string> inventoryOperator = {"medicine.register", "medicine.edit", "batch.register",
                                                             "purchase.confirm"};
  static const std::vector<std::string> none;
  if (role == "owner" || role == "manager") return full;
  if (role == "cashier") return cashier;
  if (role == "inventoryOperator") return inventoryOperator;
  return none;
}

}  // namespace carvelo::service
