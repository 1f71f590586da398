/*
 * Names the record whose version a pushed command must still match, as a list of no or one
 * reference key. The command type picks the collection and where the id is read from; preferences
 * have a fixed record id, so that case takes nothing from the command.
 */
#include "service/ledger/contested_versions.h"

#include "ledger_wire/collections.h"
#include "ledger_wire/reference_key.h"

#include <QStringView>

#include <optional>

namespace carvelo::service {
namespace {

std::optional<std::string> textMember(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<std::string> keyOf(QStringView collection, const std::optional<std::string>& id) {
  // A missing or non-string id gives the same empty list as a type that contests nothing.
  if (!id) return {};
  return {wire::referenceKey(collection, QString::fromStdString(*id)).toStdString()};
}

}  // namespace

std::vector<std::string> contestedKeys(const std::string& commandType, const Json& command) {
  if (commandType == "party.save") {
    // Tested first because at() throws when the member is absent.
    if (!command.is_object() || !command.contains("party")) return {};
    return keyOf(wire::kParties, textMember(command.at("party"), "id"));
  }
  if (commandType == "medicine.edit") return keyOf(wire::kMedicines, textMember(command, "medicineId"));
  if (commandType == "preferences.save") return keyOf(wire::kPreferences, wire::kShopRecordId.toString().toStdString());
  if (commandType == "reminder.status") return keyOf(wire::kReminders, textMember(command, "saleId"));
  return {};
}

}  // namespace carvelo::service
