/*
 * Checks the arguments of a publish call and gathers its event identities into one set, stopping
 * at the first breach with a failure text and no identities.
 */
#include "portable/publish_request.h"

#include "portable/scope_state.h"

namespace carvelo::host {
namespace {

PublishRequest Refuse(const char* text) { return PublishRequest{std::string(text), {}}; }

}  // namespace

PublishRequest ReadPublishRequest(const EncodableValue& arguments, const std::string& activeScope) {
  const auto* scopeValue = arguments.find("scope");
  const auto* eventsValue = arguments.find("events");
  const auto* scope = scopeValue ? scopeValue->as<std::string>() : nullptr;
  const auto* events = eventsValue ? eventsValue->as<EncodableMap>() : nullptr;
  // Exactly three entries are allowed, and the loop below must find all three kinds among them, so
  // an unknown or repeated key is refused.
  if (scope == nullptr || !IsHashedIdentity(*scope) || *scope != activeScope || events == nullptr ||
      events->size() != 3) {
    return Refuse("Invalid notification scope or events");
  }
  PublishRequest request;
  for (const char* kind : {"expiry", "stock", "followup"}) {
    const auto* listValue = eventsValue->find(kind);
    const auto* list = listValue ? listValue->as<EncodableList>() : nullptr;
    // The limit applies to each list separately and counts repeats, which the set drops only on
    // insertion.
    if (list == nullptr || list->size() > kMaxDeliveredIdentities) {
      return Refuse("Invalid notification event list");
    }
    for (const auto& item : *list) {
      const auto* identity = item.as<std::string>();
      if (identity == nullptr || !IsHashedIdentity(*identity)) {
        return Refuse("Only hashed event identities are accepted");
      }
      request.identities.insert(*identity);
    }
  }
  return request;
}

}  // namespace carvelo::host
