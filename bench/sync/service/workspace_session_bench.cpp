// The signed-in workspace session as the app runs it, against the hosted
// ledger that holds the generated three-year shop (the loaded shop of the
// ledger benchmarks; CARVELO_SERVICE_BENCH_SCALE picks its size), over
// loopback TLS: a new device of the shop, approved and given consent,
// made ready by the session's own access flows (each one that stops at the
// bootstrap page cap starts the next at once; nobody presses "Try again");
// then, on that device's bootstrapped replica, the owner's sign-in to the
// main app with "Connect and sync this device" ticked, the first cycle
// included.
//   carvelo_service_bench --benchmark_filter='Session'

#include "app/event_loop_support.h"
#include "app/session/authenticated_workspace_session.h"
#include "app/session/service_backed_device.h"
#include "service/admin/client_values.h"
#include "service/loaded_shop.h"
#include "service/shop_history_load.h"
#include "support/stored_workspace.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace carvelo::bench {
namespace workspace_session_bench {

using Clock = std::chrono::steady_clock;

// Sleeps in the event loop until the session's operation ended; raises its failure.
void awaitDone(QFuture<void> future) {
  testing::ensureApplication();
  if (!future.isFinished()) {
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
  }
  future.waitForFinished();
}

// What it took a new device to become ready.
struct ReadyFigures {
  double minutes = 0;
  std::int64_t flows = 0;  // access flows the session ran on its own
  std::int64_t requests = 0;
};

// The app on a new device of the loaded shop, signed in as its owner.
class SessionDevice {
 public:
  static SessionDevice& instance(LoadedShop& shop) {
    static std::unique_ptr<SessionDevice> device;
    if (!device) device = std::make_unique<SessionDevice>(shop);
    return *device;
  }

  explicit SessionDevice(LoadedShop& shop) : shop_(shop) {
    testing::ensureApplication();
    ServiceEnvironment& environment = shop.environment();
    const service::Deployment& deployment = environment.deployment();
    // The device is built for a production origin of its own (hosted
    // production refuses "localhost"); every request still goes to the
    // environment's port, whose certificate names "localhost".
    testing::ServiceAddress address{environment.port(), environment.certificatePem(),
                                    service::clientValues(deployment.settings, deployment.grantKey.publicKeyText()),
                                    ServiceEnvironment::kServerName};
    for (auto& [name, value] : address.clientValues) {
      if (name == "CARVELO_SYNC_API" || name == "CARVELO_PRODUCTION_API_ORIGIN") value = "https://api.carvelo.test";
      if (name == "CARVELO_IDENTITY_ACCOUNTS_HOST" || name == "CARVELO_IDENTITY_TOKEN_HOST") value = "api.carvelo.test";
    }
    // The device's clock agrees with the service's, which reads the shop's business day.
    testing::MovableClocks clocks;
    *clocks.wallOffsetSeconds = unixSecondsOf(benchNow()) - QDateTime::currentSecsSinceEpoch();
    app_ = std::make_unique<testing::ServiceBackedDevice>(address, folder_.path(), clocks);
  }

  AuthenticatedWorkspaceSession& session() { return app_->session(); }

  // Signs in as the owner, as the access screen does with "Connect and
  // sync this device" ticked: the sign-in, the consent when the workspace
  // waits for it, and one more check.
  void signIn() {
    ServiceEnvironment& environment = shop_.environment();
    awaitDone(session().connectCustomer({.email = QString::fromStdString(environment.ownerEmail()),
                                         .password = QString::fromLatin1(ServiceEnvironment::kPassword)}));
    // A kept environment may hold the steady load's shops of the same owner.
    if (session().access() == CustomerAccess::chooseBusiness) {
      awaitDone(session().selectBusiness(QString::fromStdString(environment.shopId())));
    }
    if (session().access() == CustomerAccess::deploymentPending) {
      awaitDone(session().setConsent(true));
      awaitDone(session().connectCustomer());
    }
  }

  // The new device signs in, the operator approves it, the user gives
  // consent; then the session's flows run until the workspace is ready.
  const ReadyFigures& ready() {
    if (figures_.minutes > 0) return figures_;
    signIn();
    if (session().access() != CustomerAccess::waitingForApproval) {
      throw std::runtime_error("The new device was not asked to wait for approval: " + stateOf());
    }
    shop_.environment().addShop(shop_.environment().shopId(), {app_->replicaDeviceId().toStdString()});
    awaitDone(session().connectCustomer({.checkingApproval = true}));
    if (session().access() != CustomerAccess::deploymentPending) {
      throw std::runtime_error("Consent was not asked: " + stateOf());
    }
    awaitDone(session().setConsent(true));

    std::int64_t flows = 0;
    QEventLoop loop;
    // A flow that ended without starting the next one ends the wait.
    const QMetaObject::Connection watched = QObject::connect(&session(), &WorkspaceAccessSession::changed, &loop, [&] {
      if (session().connecting()) return;
      QTimer::singleShot(0, &loop, [&] {
        if (!session().connecting()) loop.quit();
      });
    });
    const QMetaObject::Connection counted =
        QObject::connect(&session(), &WorkspaceAccessSession::changed, [&, wasConnecting = false]() mutable {
          if (session().connecting() && !wasConnecting) ++flows;
          wasConnecting = session().connecting();
        });
    const std::int64_t sentBefore = app_->client().requests();
    const Clock::time_point start = Clock::now();
    // "Try again" once, as the consent box leaves it to the user; the
    // flows after it start on their own.
    const QFuture<void> first = session().connectCustomer();
    if (!first.isFinished() || session().connecting()) loop.exec();
    figures_.minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
    QObject::disconnect(watched);
    QObject::disconnect(counted);
    figures_.flows = flows;
    figures_.requests = app_->client().requests() - sentBefore;
    if (!session().workspaceReady()) throw std::runtime_error("The workspace never became ready: " + stateOf());
    return figures_;
  }

  // Signs out: the account goes, the replica stays on the device.
  void signOut() {
    QFuture<void> signedOut = session().signOut();
    awaitDone(signedOut);
    if (session().access() != CustomerAccess::login) throw std::runtime_error("The sign-out did not end at login.");
  }

  testing::CountingClient& client() { return app_->client(); }

  // The access state, the session's trace and the last refused requests,
  // for a failure's message.
  std::string stateOf() const {
    const QStringList& refused = app_->client().refused();
    return (customerAccessText(app_->session().access()) + QLatin1Char('\n') + app_->traces.join(u'\n') +
            QStringLiteral("\nrefused:\n") + refused.mid(std::max<qsizetype>(0, refused.size() - 10)).join(u'\n'))
        .toStdString();
  }

 private:
  LoadedShop& shop_;
  QTemporaryDir folder_;
  std::unique_ptr<testing::ServiceBackedDevice> app_;
  ReadyFigures figures_;
};

SessionDevice* sessionDeviceOr(benchmark::State& state) {
  LoadedShop* shop = loadedShopOr(state);
  if (shop == nullptr) return nullptr;
  return madeOr(state, [shop]() -> SessionDevice& { return SessionDevice::instance(*shop); });
}

// From the approved device's check after consent to the ready workspace,
// once per run: the whole journal replayed by the session's flows.
void BM_SessionNewDeviceReady(benchmark::State& state) {
  SessionDevice* device = sessionDeviceOr(state);
  if (device == nullptr) return;
  guarded(state, [&] {
    for (auto _ : state) {
      const ReadyFigures& figures = device->ready();
      state.SetIterationTime(figures.minutes * 60);
      state.counters["minutes"] = figures.minutes;
      state.counters["flows"] = static_cast<double>(figures.flows);
      state.counters["requests"] = static_cast<double>(figures.requests);
    }
    state.SetLabel(scaleName(chosenScale()));
  });
}
BENCHMARK(BM_SessionNewDeviceReady)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);

// From the sign-in's submission to the main app over the bootstrapped
// replica, the first cycle included; the sign-out before each is not timed.
void BM_SessionSignInToMainApp(benchmark::State& state) {
  SessionDevice* device = sessionDeviceOr(state);
  if (device == nullptr) return;
  guarded(state, [&] {
    device->ready();
    std::int64_t requests = 0;
    for (auto _ : state) {
      device->signOut();
      const std::int64_t sentBefore = device->client().requests();
      const Clock::time_point start = Clock::now();
      device->signIn();
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      if (!device->session().workspaceReady()) throw std::runtime_error("The main app did not open.");
      requests = device->client().requests() - sentBefore;
    }
    state.counters["requests"] = static_cast<double>(requests);
    state.SetLabel(scaleName(chosenScale()));
  });
}
BENCHMARK(BM_SessionSignInToMainApp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace workspace_session_bench
}  // namespace carvelo::bench
