#pragma once

#include "core/support/json.h"

#include <QString>

#include <optional>

// A walk-in customer has no party record of its own; the ledger names it by
// an id derived from its name ("legacy-customer:" and the URL-safe Base64 of
// the name, see legacyCustomerId in core).
namespace carvelo::wire {

// True when the id is exactly the derived id of a tidy, non-empty name: at
// most 512 characters, the Base64 part decodes to UTF-8 without leading,
// trailing or repeated whitespace, and encoding it again gives the id. An id
// that does not decode is simply not derived.
bool isCanonicalDerivedCustomerId(const QString& id);

// True when the customer id is the derived id of that customer name.
bool isDerivedCustomerIdOf(const QString& customerId, const QString& customerName);

// The customer id of a wire sale record when it is the derived id of the
// sale's customer name (both texts): the party the service made for a
// walk-in customer, whose identity the replica reserves. Nothing otherwise.
std::optional<QString> derivedSaleCustomerId(const Json& saleRecord);

}  // namespace carvelo::wire
