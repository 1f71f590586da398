#pragma once

#include "data/hosted/authenticated_workspace_config.h"
#include "data/hosted/hosted_build_values.h"

namespace carvelo {

// The hosted values compiled into this build (app/build_config.h).
HostedBuildValues hostedBuildValuesFromDefines();

// The hosted mode's configuration from those values. It never carries a
// test client: the platform client is the only one a build can make.
AuthenticatedWorkspaceConfig authenticatedWorkspaceConfigFromDefines();

}  // namespace carvelo
