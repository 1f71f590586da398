#pragma once

#include "data/auth/authorized_workspace.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>

namespace carvelo {

// The first authorization that the workspace's grant gives for one of the
// offline actions, in the configured order; OfflineGrantException
// "actionDenied" when it gives none. Runs on any thread.
QFuture<CommandAuthorizationPtr> firstPermit(std::shared_ptr<AuthorizedWorkspace> workspace, QStringList actions,
                                             QString uid, QString deviceId, QString shopId);

}  // namespace carvelo
