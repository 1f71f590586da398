// The app of one device, signed in before, started again against the
// service on 127.0.0.1 in a process that kills itself with SIGKILL when its
// access flow or its first sale reaches a step:
//
//   killed_workspace_session <device folder> <port> <CA PEM file> <client values file> <step>
//
// The client values file holds one "NAME=value" a line, as the service
// prints them. step: "enrolment" (the service answered the grant renewal,
// nothing of it stored yet), "bootstrap-page" (inside the transaction of the
// second bootstrap page), "sale" (the service answered the push of a sale
// of the first medicine, its acknowledgment not yet recorded). Exits 0 when
// the app got past the step alive, 3 when it failed, 2 for a bad command
// line.

#include "app/session/service_backed_device.h"
#include "data/hosted/event_loop_wait.h"
#include "data/local/sqlite_business_repository.h"
#include "data/sync/durable_inbox.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace carvelo;

namespace {

void die() { std::raise(SIGKILL); }

QByteArray contentsOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("A file of the command line cannot be read.");
  return file.readAll();
}

std::vector<std::pair<std::string, std::string>> clientValuesIn(const QString& path) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const QByteArray& line : contentsOf(path).split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals > 0) values.emplace_back(line.left(equals).toStdString(), line.mid(equals + 1).toStdString());
  }
  return values;
}

void dieOnAnswerTo(carvelo::testing::ServiceBackedDevice& app, const char* pathEnd) {
  app.client().onAnswer = [pathEnd](const HttpRequest& request, const HttpResponse&) {
    if (request.url.path().endsWith(QLatin1String(pathEnd))) die();
  };
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  const QString step = arguments.value(5);
  if (arguments.size() != 6 || (step != "enrolment" && step != "bootstrap-page" && step != "sale")) {
    std::fputs("usage: killed_workspace_session <device folder> <port> <CA PEM file> <client values file> <step>\n",
               stderr);
    return 2;
  }
  try {
    const carvelo::testing::ServiceAddress service{static_cast<quint16>(arguments.at(2).toUInt()),
                                                   contentsOf(arguments.at(3)).toStdString(),
                                                   clientValuesIn(arguments.at(4))};
    carvelo::testing::ServiceBackedDevice app(service, arguments.at(1));
    if (step == "enrolment") dieOnAnswerTo(app, "/offline-grant");
    if (step == "bootstrap-page") {
      DurableInbox::setBeforeCommitHookForTesting([pages = 0]() mutable {
        if (++pages == 2) die();
      });
    }
    app.connect();
    if (step == "sale") {
      if (!app.session().workspaceReady()) throw std::runtime_error("The workspace did not open.");
      SqliteBusinessRepository& repository = *app.session().sqliteRepository();
      const SnapshotPtr stock = carvelo::testing::awaitOnEventLoop(repository.loadDashboard());
      if (stock->medicines().isEmpty()) throw std::runtime_error("The shop sells nothing.");
      dieOnAnswerTo(app, "/sync/push");
      carvelo::testing::awaitOnEventLoop(
          repository.confirmSale(CreateSaleCommand{.idempotencyKey = "killed-sale",
                                                   .invoice = "INV-killed-sale",
                                                   .customer = "Walk-in",
                                                   .items = {{stock->medicines().first().id, 1, 400}},
                                                   .paidMinor = 400}));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
  return 0;
}
