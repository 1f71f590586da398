// One sync cycle of a replica file against the service on 127.0.0.1, in a
// process that kills itself with SIGKILL when the cycle reaches a step:
//
//   killed_sync_cycle <replica> <port> <CA PEM file> <origin> <shop> <device> <id token> <step>
//
// step: "staged" (staging committed), "push-answered" (the service answered
// the push, its acknowledgment not yet recorded), "acknowledged" (before the
// second pull) or "echo-page" (inside the transaction of the second pull's
// page). Exits 0 when the cycle ended without reaching the step, 3 when it
// failed, 2 for a bad command line.

#include "data/hosted/event_loop_wait.h"
#include "data/hosted/fixed_token_provider.h"
#include "data/hosted/loopback_service_client.h"
#include "data/hosted/sync_transport.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/replica_connection.h"
#include "data/sync/sync_coordinator.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

using namespace carvelo;

namespace {

void die() { std::raise(SIGKILL); }

// Whether the step is known; sets the hook that dies there.
bool dieAt(const QString& step, SyncCycleHooks& hooks) {
  if (step == QLatin1String("staged")) {
    hooks.afterStaging = die;
  } else if (step == QLatin1String("push-answered")) {
    hooks.afterPushAnswer = die;
  } else if (step == QLatin1String("acknowledged")) {
    hooks.afterAcknowledgment = die;
  } else if (step == QLatin1String("echo-page")) {
    hooks.afterAcknowledgment = [] { DurableInbox::setBeforeCommitHookForTesting(die); };
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  SyncCycleHooks hooks;
  if (arguments.size() != 9 || !dieAt(arguments.at(8), hooks)) {
    std::fputs("usage: killed_sync_cycle <replica> <port> <CA PEM file> <origin> <shop> <device> <id token> <step>\n",
               stderr);
    return 2;
  }
  try {
    QFile authority(arguments.at(3));
    if (!authority.open(QIODevice::ReadOnly)) throw std::runtime_error("The CA file cannot be read.");
    auto client = std::make_shared<carvelo::testing::LoopbackServiceClient>(
        static_cast<quint16>(arguments.at(2).toUInt()), authority.readAll().toStdString());
    auto transport =
        std::make_shared<SyncTransport>(QUrl(arguments.at(4)), client, arguments.at(6), arguments.at(5),
                                        std::make_shared<carvelo::testing::FixedTokenProvider>(arguments.at(7)));
    auto replica = std::make_shared<ReplicaConnection>(arguments.at(1));
    const std::shared_ptr<SyncCoordinator> coordinator = carvelo::testing::awaitOnEventLoop(
        SyncCoordinator::create(replica, transport, ledgerV2Translator(), systemSyncClock(), hooks));
    carvelo::testing::awaitOnEventLoop(coordinator->runOnce());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
  return 0;
}
