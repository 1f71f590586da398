#pragma once

#include <QString>
#include <QStringView>

namespace carvelo::wire {

// The local id a replica gives a record it first learns of from the service,
// for the collections whose records keep an id of their own: a batch
// "batch:<global id>", a medicine "medicine:<global id>", the preferences
// "shop", a reminder its sale's id, any other record its global id.
// Receipts, expenses and opening balances are known by position instead
// (positionalTableOf).
QString incomingLocalId(QStringView collection, const QString& globalId);

}  // namespace carvelo::wire
