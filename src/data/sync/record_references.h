#pragma once

#include "core/support/json.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace carvelo {

// Receives one record a value refers to: its wire collection and local id.
using ReferenceVisitor = std::function<void(QStringView collection, const QString& localId)>;

// The records a stored record or a command payload refers to through its
// members "medicineId", "batchId", "supplierId", "customerId", "partyId",
// "saleId", "lineId", "invoiceId" and a reversal's "expenseIndex", at any
// depth. A line or invoice id may name a sale's or a purchase's; both are
// given, and the caller keeps whichever is registered.
void forEachReference(const Json& value, const ReferenceVisitor& visit);

// What a command names beyond those members: the party it saves, the
// expense it reverses, the shop's preferences and a sale's reminder.
void forEachCommandReference(const QString& commandType, const Json& payload, const ReferenceVisitor& visit);

}  // namespace carvelo
