#pragma once

#include "core/support/json.h"

#include <QStringView>

#include <array>

// Which members of a record name other records, and in which collection.
// Both directions of the wire translation resolve them by this one rule.
namespace carvelo::wire {

// "medicineId", "batchId", "supplierId", "partyId", "customerId",
// "saleId", "invoiceId", "lineId", in the order they are resolved.
const std::array<const char*, 8>& referenceMembers();

// The collection a reference member of a record of `collection` points
// into: "invoiceId" and "lineId" name purchases and purchase lines when the
// record's "kind" is "supplier", the record is a purchase line, or it is a
// stock movement of kind "purchase", and sales and sale lines otherwise.
QStringView referencedCollection(QStringView collection, const char* member, const Json& record);

}  // namespace carvelo::wire
