#include "data/local/snapshot_mapper.h"

#include "data/demo_snapshot_codec.h"

#include <QSet>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace carvelo {
namespace {

using Renames = std::unordered_map<std::string, std::string>;

// Members whose text names a record by id.
const std::unordered_set<std::string>& referenceMembers() {
  static const std::unordered_set<std::string> names{"id",     "medicineId", "batchId", "invoiceId",
                                                     "lineId", "partyId",    "saleId",  "supplierId"};
  return names;
}

Json renamedText(const Json& value, const Renames& renames) {
  if (!value.is_string()) return value;
  const auto found = renames.find(value.get_ref<const std::string&>());
  return found == renames.end() ? value : Json(found->second);
}

std::string renamedKey(const std::string& key, const Renames& renames) {
  const auto found = renames.find(key);
  return found == renames.end() ? key : found->second;
}

// The cash entries of the command log are keyed by the sale or purchase id.
std::string renamedCommandKey(const std::string& key, const Renames& renames) {
  for (const std::string prefix : {"sale-cash:", "purchase-cash:"}) {
    if (key.starts_with(prefix)) return prefix + renamedKey(key.substr(prefix.size()), renames);
  }
  return key;
}

// Appends without the ordered object's linear key search: the keys come
// from an object and new ids are unique, so none repeats.
void appendMember(Json& object, std::string key, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

Json rewrite(const Json& value, const Renames& renames) {
  if (value.is_array()) {
    Json array = Json::array();
    for (const Json& element : value) array.push_back(rewrite(element, renames));
    return array;
  }
  if (!value.is_object()) return value;
  Json object = Json::object();
  for (const auto& [name, member] : value.items()) {
    if (name == "saleCustomers" && member.is_object()) {
      Json entries = Json::object();
      for (const auto& [saleId, customerId] : member.items()) {
        appendMember(entries, renamedKey(saleId, renames), renamedText(customerId, renames));
      }
      appendMember(object, name, std::move(entries));
    } else if (name == "commands" && member.is_object()) {
      Json entries = Json::object();
      for (const auto& [key, entry] : member.items()) appendMember(entries, renamedCommandKey(key, renames), entry);
      appendMember(object, name, std::move(entries));
    } else if (referenceMembers().contains(name) && member.is_string()) {
      appendMember(object, name, renamedText(member, renames));
    } else {
      appendMember(object, name, rewrite(member, renames));
    }
  }
  return object;
}

// Gives every record of `after` whose id `before` lacks a new identifier.
// A text already renamed keeps its first replacement, so every reference
// to it follows one record.
template <typename Record>
void collect(const PersistentList<Record>& before, const PersistentList<Record>& after,
             const QString& prefix, const std::function<QString()>& newId, Renames& renames) {
  QSet<QString> known;
  known.reserve(before.size());
  for (const Record& record : before) known.insert(record.id);
  for (const Record& record : after) {
    if (known.contains(record.id)) continue;
    const std::string id = record.id.toStdString();
    if (!renames.contains(id)) renames.emplace(id, (prefix + newId()).toStdString());
  }
}

}  // namespace

SnapshotPtr SnapshotMapper::stableNewIds(const DashboardSnapshot& before, const SnapshotPtr& after,
                                         const std::function<QString()>& newId) {
  Renames renames;
  collect(before.medicines(), after->medicines(), QStringLiteral("medicine:"), newId, renames);
  collect(before.batches(), after->batches(), QStringLiteral("batch:"), newId, renames);
  collect(before.sales(), after->sales(), {}, newId, renames);
  collect(before.purchases(), after->purchases(), {}, newId, renames);
  collect(before.saleLines(), after->saleLines(), {}, newId, renames);
  collect(before.purchaseLines(), after->purchaseLines(), {}, newId, renames);
  collect(before.stockMovements(), after->stockMovements(), {}, newId, renames);
  collect(before.ledger().payments(), after->ledger().payments(), {}, newId, renames);
  collect(before.ledger().returns(), after->ledger().returns(), {}, newId, renames);
  collect(before.ledger().reversals(), after->ledger().reversals(), {}, newId, renames);
  if (renames.empty()) return after;
  return DemoSnapshotCodec::fromJson(rewrite(DemoSnapshotCodec::toJson(*after), renames));
}

}  // namespace carvelo
