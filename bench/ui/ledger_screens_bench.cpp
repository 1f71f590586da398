#include "app/app_scope.h"
#include "data/business_session_repository.h"
#include "features/ledger/operations_screen.h"
#include "features/ledger/party_screen.h"
#include "features/ledger/return_lines.h"
#include "support/large_shop_repository.h"
#include "support/large_snapshot.h"
#include "ui/field_keystrokes.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace ledger_screens_bench {

// A scope whose dashboard already holds the shop, as when the user moves to
// a screen from another one.
std::unique_ptr<AppScope> loadedScope(SnapshotPtr shop) {
  auto scope = std::make_unique<AppScope>(AppScopeOverrides{
      .repository =
          std::make_shared<BusinessSessionRepository>(std::make_shared<LargeShopRepository>([shop] { return shop; }))});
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

// From nothing to the first page on screen, over a shop already loaded.
// With `fresh`, every iteration gets a new copy of the shop whose shared
// lookups (sales by customer, balances) are built anew, as after a reload;
// without it they are built once before timing, as when another screen (the
// dashboard) has already used them.
void openScreen(benchmark::State& state, const MakeScreen& make, bool fresh) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  if (!fresh) {
    auto scope = loadedScope(shop);
    delete showScreen(*scope, make);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto scope = loadedScope(fresh ? std::make_shared<const DashboardSnapshot>(*shop) : shop);
    state.ResumeTiming();
    QWidget* screen = showScreen(*scope, make);
    state.PauseTiming();
    delete screen;
    scope.reset();
    state.ResumeTiming();
  }
}

// The full-size shop as a signed-in desktop holds it: every sale made under a provisional reference and issued its
// number by the service, its lines and movements carrying the provisional text.
SnapshotPtr signedInShop() {
  static const SnapshotPtr made = [] {
    const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
    QHash<QString, QString> provisional;
    PersistentList<Sale> sales = shop->sales();
    for (qsizetype i = 0; i < sales.size(); ++i) {
      Sale sale = sales.at(i);
      const QString made = QStringLiteral("PROVISIONAL-SALE-%1").arg(i, 36, 10, QLatin1Char('0'));
      provisional.insert(sale.invoice, made);
      sale.invoice = made;
      sale.invoiceNumber = QStringLiteral("INV-2026/27-%1").arg(i + 1, 6, 10, QLatin1Char('0'));
      sales.replace(i, sale);
    }
    PersistentList<SaleLine> lines = shop->saleLines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      SaleLine line = lines.at(i);
      line.reference = provisional.value(line.reference, line.reference);
      lines.replace(i, line);
    }
    PersistentList<StockMovement> movements = shop->stockMovements();
    for (qsizetype i = 0; i < movements.size(); ++i) {
      const auto found = provisional.constFind(movements.at(i).reference);
      if (found == provisional.cend()) continue;
      StockMovement movement = movements.at(i);
      movement.reference = *found;
      movements.replace(i, movement);
    }
    return shop->copyWith({.sales = sales, .saleLines = lines, .stockMovements = movements});
  }();
  return made;
}

// Types into the named search of the screen over the full-size shop.
void typeKeys(benchmark::State& state, const MakeScreen& make, const char* fieldName, const QString& typed,
              SnapshotPtr shop = largeSnapshot(SnapshotScale::full)) {
  auto scope = loadedScope(std::move(shop));
  std::unique_ptr<QWidget> screen(showScreen(*scope, make));
  typeAndErase(state, screen->findChild<QLineEdit*>(QString::fromLatin1(fieldName)), typed);
}

QWidget* reminders(AppScope& scope) { return new OperationsScreen(scope, LedgerWorkspace::reminders); }
QWidget* payments(AppScope& scope) { return new OperationsScreen(scope, LedgerWorkspace::payments); }
QWidget* returns(AppScope& scope) { return new OperationsScreen(scope, LedgerWorkspace::returns); }
QWidget* customers(AppScope& scope) { return new PartyScreen(scope, PartyKind::customer, std::nullopt); }

void openReminders(benchmark::State& state) { openScreen(state, reminders, false); }
void openPayments(benchmark::State& state) { openScreen(state, payments, false); }
void openReturns(benchmark::State& state) { openScreen(state, returns, false); }
void openCustomers(benchmark::State& state) { openScreen(state, customers, false); }
void openRemindersAfterReload(benchmark::State& state) { openScreen(state, reminders, true); }
void openPaymentsAfterReload(benchmark::State& state) { openScreen(state, payments, true); }
void reminderSearchKeystroke(benchmark::State& state) {
  typeKeys(state, reminders, "reminders-search", QStringLiteral("shar"));
}
void returnLineSearchKeystroke(benchmark::State& state) {
  typeKeys(state, returns, "return-line-search", QStringLiteral("amox"));
}
// On a signed-in shop, whose lines are named by their sales' issued numbers.
void returnLineSearchKeystrokeSignedIn(benchmark::State& state) {
  typeKeys(state, returns, "return-line-search", QStringLiteral("012345"), signedInShop());
}
// The first search of the return lines of a shop just loaded (a new copy each time): the lines' texts, and on a
// signed-in shop (argument 1) the issued numbers they show, are made once for the snapshot.
void returnLineFirstSearch(benchmark::State& state) {
  const SnapshotPtr shop = state.range(0) ? signedInShop() : largeSnapshot(SnapshotScale::full);
  for (auto _ : state) {
    state.PauseTiming();
    const auto fresh = std::make_shared<const DashboardSnapshot>(*shop);
    // A read hands its snapshot the ids its relation checks gathered.
    fresh->index().saleIds();
    state.ResumeTiming();
    const ReturnLineCatalogue catalogue(fresh, PartyKind::customer);
    ReturnLineChoices choices;
    choices.show(&catalogue, QStringLiteral("012345"));
    benchmark::DoNotOptimize(choices.rowCount());
  }
}
void customerSearchKeystroke(benchmark::State& state) {
  typeKeys(state, customers, "party-search", QStringLiteral("shar"));
}

BENCHMARK(openReminders)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openPayments)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openReturns)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openCustomers)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(openRemindersAfterReload)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(openPaymentsAfterReload)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(reminderSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(returnLineSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(returnLineSearchKeystrokeSignedIn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(returnLineFirstSearch)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(customerSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace ledger_screens_bench
