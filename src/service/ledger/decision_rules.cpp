/*
 * Holds the rules for judging a pushed command, as functions without state that work on their
 * arguments alone. The projected flag steers three of them: when set, the device's versions,
 * batches and slots must agree with the shop and the engine; when clear, only the contested
 * record's version is asked for and the engine's result stands. Two others turn an engine's
 * refusal into a conflict code. Conflicts are returned as codes, while slots that do not pair up
 * are thrown as a SlotRefusal.
 */
#include "service/ledger/decision_rules.h"

#include "ledger_wire/canonical_json.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"

#include <QStringView>

#include <algorithm>

namespace carvelo::service {
namespace {

// The namespace of the ids the service gives records beyond a device's slots.
constexpr QStringView kServiceSlotNamespace = u"5b0f3c1e-8d2a-4e77-9c41-6a3d2f8e1b90";

std::vector<std::string> keyOf(QStringView collection, const std::string* id) {
  if (!id) return {};
  return {wire::referenceKey(collection, QString::fromStdString(*id)).toStdString()};
}

// The reference key of the record whose content a person set in the command, if the command sets one.
std::vector<std::string> contestedKeys(const std::string& commandType, const Json& command) {
  if (commandType == "party.save") {
    if (!command.is_object() || !command.contains("party")) return {};
    return keyOf(wire::kParties, textMember(command.at("party"), "id"));
  }
  if (commandType == "medicine.edit") return keyOf(wire::kMedicines, textMember(command, "medicineId"));
  if (commandType == "preferences.save") {
    return {wire::referenceKey(wire::kPreferences, wire::kShopRecordId.toString()).toStdString()};
  }
  if (commandType == "reminder.status") return keyOf(wire::kReminders, textMember(command, "saleId"));
  return {};
}

[[noreturn]] void slotsDiffer() { throw wire::SlotRefusal(QStringLiteral("slotMismatch"), "The slots differ."); }

}  // namespace

bool devicesProject(const std::string& commandType, const std::vector<std::string>& offlineActions) {
  return std::find(offlineActions.begin(), offlineActions.end(), commandType) != offlineActions.end();
}

std::optional<std::vector<std::string>> versionsToCheck(const std::string& commandType, const Json& command,
                                                        const Json& expectedVersions, bool projected) {
  const std::vector<std::string> contested = contestedKeys(commandType, command);
  for (const std::string& key : contested) {
    // No value at all differs from an empty list, which means that there is nothing to compare. A
    // type without a contested record cannot fail here.
    if (!expectedVersions.contains(key)) return std::nullopt;
  }
  if (!projected) return contested;
  std::vector<std::string> keys;
  // The contested key is among these, since the loop above found it.
  for (const auto& [key, version] : expectedVersions.items()) keys.push_back(key);
  return keys;
}

std::string engineRefusalCode(RefusalCause cause) {
  switch (cause) {
    case RefusalCause::shopHolds:
      return "versionMismatch";
    case RefusalCause::shortStock:
      return "insufficientStock";
    case RefusalCause::unknownRecord:
      return "batchNotFound";
    // Leaves the switch for the shared result below, which also covers a value outside the
    // enumerators.
    case RefusalCause::commandValues:
      break;
  }
  return "invalidCommand";
}

std::string staleVersionCode(const std::optional<std::string>& decidedNow) {
  // An empty decision equals neither code, so it falls through to versionMismatch and is not
  // dereferenced.
  if (decidedNow == "insufficientStock" || decidedNow == "batchNotFound") return *decidedNow;
  return "versionMismatch";
}

std::optional<std::string> projectedSaleConflict(bool projected, const Json& command, const wire::SaleBinding& drawn) {
  if (!projected) return std::nullopt;
  const Json& items = command.at("items");
  const auto differs = std::optional<std::string>("staleVersion");
  // Equal sizes keep the index below inside the drawn items. Items and allocations are compared by
  // position, so the same batches listed in another order are a conflict too.
  if (items.size() != drawn.items.size()) return differs;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto allocations = items[i].find("allocations");
    if (allocations == items[i].end() || !allocations->is_array()) return differs;
    const std::vector<wire::SaleAllocation>& taken = drawn.items[i].allocations;
    if (allocations->size() != taken.size()) return differs;
    for (std::size_t j = 0; j < taken.size(); ++j) {
      const Json& allocation = (*allocations)[j];
      // The object test comes first because value() throws on anything else. A missing member
      // reads as null, which matches neither a batch id nor a quantity.
      if (!allocation.is_object() || allocation.value("batchId", Json()) != toStd(taken[j].batchId) ||
          allocation.value("quantity", Json()) != taken[j].quantity) {
        return differs;
      }
    }
  }
  return std::nullopt;
}

Json slotIds(const Json& filled, const Json& named, bool projected, const Json& payload) {
  // Equal counts, together with finding each filled slot among the named ones, prove that both
  // sets are the same. With a and b filled but a and c named, the counts agree and the loop
  // refuses at b.
  if (projected && named.size() != filled.size()) slotsDiffer();
  std::optional<QString> payloadText;
  Json ids = Json::object();
  for (const auto& [slot, placeholder] : filled.items()) {
    const auto given = named.find(slot);
    if (given != named.end()) {
      if (!given->is_string()) slotsDiffer();
      ids[slot] = *given;
      continue;
    }
    if (projected) slotsDiffer();
    // Made at the first slot that needs an id and reused for later ones, as the payload is the
    // same for all of them.
    if (!payloadText) payloadText = fromStd(wire::canonicalJsonText(payload));
    // The slot name is part of the hashed text, so two unnamed slots of one payload get different
    // ids. Changing the namespace, the separator or the canonical form would change the ids a
    // repeated decision gives.
    ids[slot] = toStd(wire::uuidV5(kServiceSlotNamespace, *payloadText + u'\n' + fromStd(slot)));
  }
  return ids;
}

}  // namespace carvelo::service
