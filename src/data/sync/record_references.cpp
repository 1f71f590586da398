#include "data/sync/record_references.h"

#include "ledger_wire/collections.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace carvelo {

namespace {

struct ReferenceMember {
  std::string_view member;
  std::initializer_list<QStringView> collections;
};

const std::array<ReferenceMember, 8>& referenceMembers() {
  static const std::array<ReferenceMember, 8> members{{
      {"medicineId", {wire::kMedicines}},
      {"batchId", {wire::kBatches}},
      {"supplierId", {wire::kParties}},
      {"customerId", {wire::kParties}},
      {"partyId", {wire::kParties}},
      {"saleId", {wire::kSales}},
      {"lineId", {wire::kSaleLines, wire::kPurchaseLines}},
      {"invoiceId", {wire::kSales, wire::kPurchases}},
  }};
  return members;
}

QString expenseLocalId(std::int64_t index) {
  return wire::positionalLocalId(*wire::positionalTableOf(wire::kExpenses), index);
}

void visitMembers(const Json& value, const ReferenceVisitor& visit) {
  if (value.is_array()) {
    for (const Json& element : value) visitMembers(element, visit);
    return;
  }
  if (!value.is_object()) return;
  for (auto member = value.begin(); member != value.end(); ++member) {
    const std::string& name = member.key();
    if (member->is_string()) {
      for (const ReferenceMember& reference : referenceMembers()) {
        if (reference.member != name) continue;
        const QString id = QString::fromStdString(member->get<std::string>());
        if (id.isEmpty()) break;
        for (const QStringView collection : reference.collections) visit(collection, id);
        break;
      }
    } else if (name == "expenseIndex" && member->is_number_integer()) {
      visit(wire::kExpenses, expenseLocalId(member->get<std::int64_t>()));
    } else {
      visitMembers(*member, visit);
    }
  }
}

QString textMember(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

}  // namespace

void forEachReference(const Json& value, const ReferenceVisitor& visit) { visitMembers(value, visit); }

void forEachCommandReference(const QString& commandType, const Json& payload, const ReferenceVisitor& visit) {
  if (!payload.is_object()) return;
  if (commandType == QLatin1String("party.save")) {
    const auto party = payload.find("party");
    if (party != payload.end()) {
      const QString id = textMember(*party, "id");
      if (!id.isEmpty()) visit(wire::kParties, id);
    }
  } else if (commandType == QLatin1String("expense.reverse")) {
    const auto index = payload.find("index");
    if (index != payload.end() && index->is_number_integer() && index->get<std::int64_t>() >= 0) {
      visit(wire::kExpenses, expenseLocalId(index->get<std::int64_t>()));
    }
  } else if (commandType == QLatin1String("preferences.save")) {
    visit(wire::kPreferences, wire::kShopRecordId.toString());
  } else if (commandType == QLatin1String("reminder.status")) {
    const QString saleId = textMember(payload, "saleId");
    if (!saleId.isEmpty()) visit(wire::kReminders, saleId);
  }
}

}  // namespace carvelo
