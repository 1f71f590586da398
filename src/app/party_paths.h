#pragma once

#include "core/records/enums.h"

#include <QString>

namespace carvelo {

// "/customers" or "/suppliers".
QString partyListPath(PartyKind kind);
// The account page of one customer or supplier.
QString partyAccountPath(PartyKind kind, const QString& partyId);

}  // namespace carvelo
