#pragma once

#include "core/support/json.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace carvelo {

// Receives one record a value refers to: its wire collection and local id.
using ReferenceVisitor = std::function<void(QStringView collection, const QString& localId)>;

// The records a stored record of `collection` refers to, by the wire's
// reference members.
void forEachRecordReference(QStringView collection, const Json& record, const ReferenceVisitor& visit);

// The records a command refers to: the reference members of its payload and
// of the objects it holds (drafts, items), the party it saves, the expense
// it reverses, the shop's preferences and a sale's reminder.
void forEachCommandReference(const QString& commandType, const Json& payload, const ReferenceVisitor& visit);

}  // namespace carvelo
