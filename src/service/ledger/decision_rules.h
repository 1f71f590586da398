#pragma once

#include "core/support/json.h"
#include "core/support/validation_exceptions.h"
#include "ledger_wire/slot_binding.h"

#include <optional>
#include <string>
#include <vector>

// How the service decides a pushed command, in one place. A write of a type among the shop's offline actions may
// have been projected by its device, which compares the service's answer with its own records: every expected
// version must still hold and the result must be the one the device listed. Every other write is sent for the
// service to confirm and never projected, so the service's engines decide it on the shop as it stands and their
// result is the write's: a sale is drawn first-expiry-first-out from the batches as they are now, a payment settles
// the sales open now.
namespace carvelo::service {

// True for a type among the shop's offline actions.
bool devicesProject(const std::string& commandType, const std::vector<std::string>& offlineActions);

// The expected versions to compare with the shop's: all of them for a projected write, else the contested one,
// the record whose content a person set in the command (a saved party, an edited medicine, the preferences, a
// reminder's status), which another device may have set first. Everything else a command touches (stock,
// balances, what it only names) is decided on the records as they stand, so two tills selling one medicine never
// refuse each other. Nothing when the contested record is missing from them, which no device sends (the command is
// invalidCommand).
std::optional<std::vector<std::string>> versionsToCheck(const std::string& commandType, const Json& command,
                                                        const Json& expectedVersions, bool projected);

// The conflict code of an engine refusal of a command that passed the wire's checks, by the refusal's cause. A
// device sends only what its own engine accepted on its view, so a refusal that hangs on what the shop holds (a
// line returned, an expense reversed, what was owed settled, a name taken) means the shop changed on another device
// first: versionMismatch. Short stock, or stock at its limits, is insufficientStock; a record the shop does not
// hold is batchNotFound; the command's own values, which no state of the shop could accept, invalidCommand.
std::string engineRefusalCode(RefusalCause cause);

// The conflict of a write whose checked expected versions no longer hold, given the engine's decision on the shop
// as it now is: stock another device sold meanwhile is short, not merely changed, and a record gone is gone, so
// those causes name it better than the versions do; anything else is versionMismatch.
std::string staleVersionCode(const std::optional<std::string>& decidedNow);

// A projected sale must list exactly the batches and quantities the engine drew, item by item, else it is
// staleVersion; a sale left to the service is drawn as the shop stands. Nothing when the sale stands.
std::optional<std::string> projectedSaleConflict(bool projected, const Json& command, const wire::SaleBinding& drawn);

// The global id of each slot the engine's result fills, in binding order. A projected write must have named
// exactly those slots. For a write left to the service, a slot the device named keeps its id, one beyond the
// device's slots gets an id of the service's (name-based on the payload, so a decision is repeatable), and a
// device slot the result leaves unused stays unused. SlotRefusal when the names do not pair up.
Json slotIds(const Json& filled, const Json& named, bool projected, const Json& payload);

}  // namespace carvelo::service
