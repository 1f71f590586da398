/*
 * Finds the records a JSON value points at and hands each to a visitor as a collection and local
 * id. A command's payload is walked depth first, each object in it tested for the wire's reference
 * members, and then a few command types add a record that their payload names in another way.
 * Nothing is collected here, so a record named twice is visited twice; a caller that needs
 * distinct records gathers them in a set.
 */
#include "data/sync/record_references.h"

#include "ledger_wire/collections.h"
#include "ledger_wire/record_references.h"

namespace carvelo {

namespace {

// The payload and the objects it holds; a member of none of the
// collections resolves as the wire translation resolves it.
void visitPayload(const Json& value, const ReferenceVisitor& visit) {
  if (value.is_array()) {
    for (const Json& element : value) visitPayload(element, visit);
    return;
  }
  if (!value.is_object()) return;
  forEachRecordReference(QStringView(), value, visit);
  for (const auto& [name, member] : value.items()) {
    // Scalar members were already tested as references of this object, so only arrays and objects
    // need the descent.
    if (member.is_structured()) visitPayload(member, visit);
  }
}

}  // namespace

void forEachRecordReference(QStringView collection, const Json& record, const ReferenceVisitor& visit) {
  if (!record.is_object()) return;
  for (const char* member : wire::referenceMembers()) {
    const QString id = textMemberOrEmpty(record, member);
    if (!id.isEmpty()) visit(wire::referencedCollection(collection, member, record), id);
  }
}

void forEachCommandReference(const QString& commandType, const Json& payload, const ReferenceVisitor& visit) {
  if (!payload.is_object()) return;
  visitPayload(payload, visit);
  if (commandType == QLatin1String("party.save")) {
    const QString id = textMemberOrEmpty(payload.value("party", Json()), "id");
    if (!id.isEmpty()) visit(wire::kParties, id);
  } else if (commandType == QLatin1String("expense.reverse")) {
    const auto index = payload.find("index");
    // A missing, non-integer or negative index adds no reference and raises nothing.
    if (index != payload.end() && index->is_number_integer() && index->get<std::int64_t>() >= 0) {
      const QString table = *wire::positionalTableOf(wire::kExpenses);
      visit(wire::kExpenses, wire::positionalLocalId(table, index->get<std::int64_t>()));
    }
  } else if (commandType == QLatin1String("preferences.save")) {
    visit(wire::kPreferences, wire::kShopRecordId.toString());
  } else if (commandType == QLatin1String("reminder.status")) {
    const QString saleId = textMemberOrEmpty(payload, "saleId");
    if (!saleId.isEmpty()) visit(wire::kReminders, saleId);
  }
}

}  // namespace carvelo
