/*
 * Declares the small enums the records share, with conversions between values and names.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace carvelo {

// Stored and sent by value name.
enum class ConfirmationStatus { confirmed, pending, rejected };
// The enumerators' order is tied to the name tables in enums.cpp; reordering or inserting one
// means changing its table too.
enum class MovementKind { purchase, sale, adjustment };
enum class PartyKind { customer, supplier };
enum class MedicineCurrency { npr, inr };
// Confirmation state of a hosted transaction.
enum class ConfirmationState { draft, pending, confirmed, rejected };

QString toName(ConfirmationStatus value);
QString toName(MovementKind value);
QString toName(PartyKind value);
QString toName(MedicineCurrency value);
QString toName(ConfirmationState value);

// Names come from stored or sent text, so an unknown one gives an empty optional and the caller
// decides how to fail.
std::optional<ConfirmationStatus> confirmationStatusFromName(QStringView name);
std::optional<MovementKind> movementKindFromName(QStringView name);
std::optional<PartyKind> partyKindFromName(QStringView name);

}  // namespace carvelo
