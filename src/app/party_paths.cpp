/*
 * Builds the page locations of customers and suppliers; an account location is the list path plus
 * a partyId query parameter.
 */
#include "app/party_paths.h"

#include "app/location.h"

namespace carvelo {

QString partyListPath(PartyKind kind) {
  return kind == PartyKind::customer ? QStringLiteral("/customers") : QStringLiteral("/suppliers");
}

QString partyAccountPath(PartyKind kind, const QString& partyId) {
  return locationWithQuery(partyListPath(kind), {{QStringLiteral("partyId"), partyId}});
}

}  // namespace carvelo
