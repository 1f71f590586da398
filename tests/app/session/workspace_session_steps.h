#pragma once

#include "app/session/authenticated_workspace_session.h"
#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"
#include "data/local/sqlite_business_repository.h"
#include "features/access/customer_access_controller.h"

#include <QFuture>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace carvelo {

void PrintTo(CustomerAccess access, std::ostream* out);

}  // namespace carvelo

// What a person and the app do on a signed-in device, shared by the tests
// that run the workspace session against the service.
namespace carvelo::testing {

// Signs in on the access screen, the box "Connect and sync this device"
// ticked or not, and waits for the screen's action to end.
void signInOnScreen(CustomerAccessController& screen, const std::string& email, const std::string& password,
                    bool connectAndSync = false);
// Runs one action of the screen and waits for it to end.
void runOnScreen(CustomerAccessController& screen, const std::function<void()>& action);

// The stock a sale takes from, registered with the service's confirmation.
SnapshotPtr registerParacetamol(SqliteBusinessRepository& repository);
// One unit of the first medicine, paid in full.
CreateSaleCommand saleOf(const SnapshotPtr& stock, const QString& key);
// An operating expense of 5.00, recorded now.
LedgerCommand rent(const QString& key);

// How a write the service must confirm ended when it was not confirmed.
ConfirmationState unconfirmed(QFuture<SnapshotPtr> write);
// The sentence a write was refused with, or empty.
QString refusalOf(QFuture<SnapshotPtr> write);
// The device's journalled operations the service has not accepted yet.
std::int64_t unsettled(SqliteBusinessRepository& repository);
// The one-shot timer that closes access when the grant runs out, if armed.
const QTimer* expiryTimer(AuthenticatedWorkspaceSession& session);

}  // namespace carvelo::testing
