#include "app/host_channel.h"
#include "app/session/authenticated_workspace_session.h"
#include "app/session/signed_in_startup.h"
#include "app/session/startup.h"
#include "app/workspace_access_session.h"
#include "channel/channel_names.h"
#include "channel/standard_method_codec.h"
#include "features/access/customer_access_controller.h"
#include "features/access/customer_access_screen.h"
#include "support/memory_secure_store.h"
#include "ui/app/application_root.h"
#include "ui/app/authenticated_app.h"
#include "ui/styled_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace sync_start_bench {

// The host program's window, in front.
class ForegroundHost : public BinaryMessenger {
 public:
  void send(const std::string& channel, ChannelBytes message, Reply reply) override {
    const bool asked = channel == kLocalNotificationsChannel &&
                       standard_method_codec::decodeMethodCall(message)->method == "workspaceForeground";
    reply(asked ? std::optional(standard_method_codec::encodeSuccessEnvelope(true)) : std::nullopt);
  }
  void setHandler(const std::string&, Handler) override {}
};

// The values of a hosted production build; nothing is sent to its origin.
HostedBuildValues productionValues() {
  HostedBuildValues values;
  values.firebaseProjectId = QStringLiteral("carvelo-prod");
  values.firebaseWebApiKey = QStringLiteral("AIzaSyA-bench-key-0123456789abcdefghijk");
  values.syncApi = QStringLiteral("https://api.carvelo.test");
  values.productionApiOrigin = QStringLiteral("https://api.carvelo.test");
  values.syncEnvironment = QStringLiteral("production");
  values.grantKeys = QStringLiteral(R"({"carvelo-prod-1":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"})");
  values.offlineActions = QStringLiteral("expense.record,preferences.save,reminder.status");
  values.shopCodes = QStringLiteral("brel001");
  values.identityAccountsHost = QStringLiteral("api.carvelo.test");
  values.identityTokenHost = QStringLiteral("api.carvelo.test");
  values.identityIssuerHost = QStringLiteral("api.carvelo.test");
  return values;
}

bool showsSignIn(const ApplicationRoot& root) {
  const AuthenticatedApp* app = root.authenticatedApp();
  return app && app->accessScreen() && app->accessScreen()->controller().displayMode() == AccessDisplayMode::signInForm;
}

// A signed-in build from its start to the sign-in form a first start shows:
// the configuration, the identity and workspace stack, the signed-in root
// in the host's window and the access check that finds no stored sign-in,
// then the form laid out and painted.
void syncStartToSignIn(benchmark::State& state) {
  QTemporaryDir support;
  setHostMessenger(std::make_shared<ForegroundHost>());
  StyledWindow window;
  std::unique_ptr<ApplicationRoot> root;
  for (auto _ : state) {
    state.PauseTiming();
    root.reset();
    QCoreApplication::processEvents();
    // A first start: nothing stored.
    auto store = std::make_shared<MemorySecureStore>();
    state.ResumeTiming();
    StartupSteps steps{
        .readEnvironment = [] { return ApplicationEnvironment(ApplicationMode::sync, "", ""); },
        .createSession = [&]() -> std::shared_ptr<WorkspaceAccessSession> {
          return startSignedInSession({.readValues = &productionValues,
                                       .openSystemStore = [store] { return store; },
                                       .applicationSupportPath = [&] { return support.path(); }});
        },
    };
    root = std::make_unique<ApplicationRoot>(prepareStartup(steps));
    window.place(*root);
    // Waits as the program's event loop does, asleep until the next event.
    const QDeadlineTimer limit(std::chrono::seconds(30));
    while (!showsSignIn(*root) && !limit.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    }
    if (!showsSignIn(*root)) {
      state.SkipWithError("The sign-in form never showed.");
      break;
    }
    window.paint(*root);
  }
  root.reset();
  setHostMessenger(nullptr);
}

BENCHMARK(syncStartToSignIn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace sync_start_bench
