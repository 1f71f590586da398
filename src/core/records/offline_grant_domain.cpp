/*
 * Builds the signed bytes by plain concatenation, so a changed label or separator makes existing
 * signatures fail.
 */
#include "core/records/offline_grant_domain.h"

namespace carvelo {

std::string offlineGrantSignatureDomain(std::string_view kid, std::string_view encodedPayload) {
  std::string domain = "carvelo.offline-grant.v1\n";
  domain.append(kid);
  domain += '\n';
  domain.append(encodedPayload);
  return domain;
}

}  // namespace carvelo
