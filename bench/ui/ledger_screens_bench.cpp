#include "app/app_scope.h"
#include "data/business_session_repository.h"
#include "features/ledger/operations_screen.h"
#include "features/ledger/party_screen.h"
#include "support/large_snapshot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace {

// Serves one snapshot to an in-memory session.
class ServedShop : public DemoRepository {
 public:
  explicit ServedShop(SnapshotPtr shop) : shop_(std::move(shop)) {}
  QFuture<SnapshotPtr> loadDashboard() override { return readySnapshot(shop_); }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }

 private:
  SnapshotPtr shop_;
};

// A scope whose dashboard already holds the shop, as when the user moves to
// a screen from another one.
std::unique_ptr<AppScope> loadedScope(SnapshotPtr shop) {
  auto scope = std::make_unique<AppScope>(AppScopeOverrides{
      .repository = std::make_shared<BusinessSessionRepository>(std::make_shared<ServedShop>(std::move(shop)))});
  while (!scope->dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  return scope;
}

using MakeScreen = std::function<QWidget*(AppScope&)>;

QWidget* showScreen(AppScope& scope, const MakeScreen& make) {
  QWidget* screen = make(scope);
  screen->resize(1280, 900);
  screen->show();
  QCoreApplication::processEvents();
  return screen;
}

// From nothing to the first page on screen. Every iteration gets a fresh copy
// of the shop, whose lookups are built anew, as after a reload.
void openScreen(benchmark::State& state, const MakeScreen& make) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  for (auto _ : state) {
    state.PauseTiming();
    auto scope = loadedScope(std::make_shared<const DashboardSnapshot>(*shop));
    state.ResumeTiming();
    QWidget* screen = showScreen(*scope, make);
    state.PauseTiming();
    delete screen;
    scope.reset();
    state.ResumeTiming();
  }
}

void press(QWidget* field, Qt::Key key, const QString& text) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &up);
  QCoreApplication::processEvents();
}

// Types `typed` into the named search and takes it back, one keystroke per
// iteration, with the filtering, layout and painting each one causes.
void typeKeys(benchmark::State& state, const MakeScreen& make, const char* fieldName, const QString& typed) {
  auto scope = loadedScope(largeSnapshot(SnapshotScale::full));
  std::unique_ptr<QWidget> screen(showScreen(*scope, make));
  auto* field = screen->findChild<QLineEdit*>(QString::fromLatin1(fieldName));
  if (!field || !field->isEnabled()) {
    state.SkipWithError("the search field is not there");
    return;
  }
  field->setFocus();
  qsizetype step = 0;
  const qsizetype cycle = typed.size() * 2;
  for (auto _ : state) {
    const qsizetype at = step++ % cycle;
    if (at < typed.size()) {
      press(field, Qt::Key_unknown, typed.mid(at, 1));
    } else {
      press(field, Qt::Key_Backspace, QString());
    }
  }
}

QWidget* reminders(AppScope& scope) { return new OperationsScreen(scope, LedgerWorkspace::reminders); }
QWidget* payments(AppScope& scope) { return new OperationsScreen(scope, LedgerWorkspace::payments); }
QWidget* returns(AppScope& scope) { return new OperationsScreen(scope, LedgerWorkspace::returns); }
QWidget* customers(AppScope& scope) { return new PartyScreen(scope, PartyKind::customer, std::nullopt); }

void openReminders(benchmark::State& state) { openScreen(state, reminders); }
void openPayments(benchmark::State& state) { openScreen(state, payments); }
void openReturns(benchmark::State& state) { openScreen(state, returns); }
void openCustomers(benchmark::State& state) { openScreen(state, customers); }
void reminderSearchKeystroke(benchmark::State& state) {
  typeKeys(state, reminders, "reminders-search", QStringLiteral("shar"));
}
void returnLineSearchKeystroke(benchmark::State& state) {
  typeKeys(state, returns, "return-line-search", QStringLiteral("amox"));
}
void customerSearchKeystroke(benchmark::State& state) {
  typeKeys(state, customers, "party-search", QStringLiteral("shar"));
}

}  // namespace

BENCHMARK(openReminders)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openPayments)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openReturns)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openCustomers)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(reminderSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(returnLineSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(customerSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
