/*
 * Turns the values compiled into the build into the hosted mode's configuration, reading the
 * defines afresh on every call.
 */
#include "app/session/hosted_configuration.h"

#include "app/build_config.h"

namespace carvelo {

HostedBuildValues hostedBuildValuesFromDefines() { return HostedBuildValues::fromNamed({CARVELO_BUILD_HOSTED_VALUES}); }

AuthenticatedWorkspaceConfig authenticatedWorkspaceConfigFromDefines() {
  return AuthenticatedWorkspaceConfig::fromValues(hostedBuildValuesFromDefines());
}

}  // namespace carvelo
