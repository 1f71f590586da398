#pragma once

#include "channel/encodable_value.h"

#include <optional>
#include <set>
#include <string>

namespace carvelo::host {

// The event identities of one `publish` call, or the failure text that
// refuses it.
struct PublishRequest {
  std::optional<std::string> failure;
  std::set<std::string> identities;  // of all three kinds, each once
};

// Checks `scope` against the active scope and the `expiry`, `stock` and
// `followup` lists, in that order.
PublishRequest ReadPublishRequest(const EncodableValue& arguments, const std::string& activeScope);

}  // namespace carvelo::host
