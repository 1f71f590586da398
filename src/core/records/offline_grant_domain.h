#pragma once

#include <string>
#include <string_view>

namespace carvelo {

// What an offline grant's Ed25519 signature covers: "carvelo.offline-grant.v1", the key id and the payload as
// the envelope holds it (its base64url text), each after a line feed. The service signs it; the device checks it.
std::string offlineGrantSignatureDomain(std::string_view kid, std::string_view encodedPayload);

}  // namespace carvelo
