#include "app/app_scope.h"
#include "data/business_session_repository.h"
#include "features/business/sale_catalogue.h"
#include "features/business/sale_controller.h"
#include "features/business/sale_screen.h"
#include "support/large_snapshot.h"
#include "ui_bench_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace {

// The sale screen over the full-size shop, loaded and laid out.
struct OpenSaleScreen {
  OpenSaleScreen()
      : scope(AppScopeOverrides{.repository = std::make_shared<BusinessSessionRepository>(std::make_shared<LargeShop>())}),
        screen(scope) {
    screen.resize(1280, 900);
    screen.show();
    while (!scope.dashboardProvider().value().hasData()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  AppScope scope;
  SaleScreen screen;
};

// Types "par" and takes it back again, one keystroke per iteration.
void typeKeys(benchmark::State& state, const char* fieldName, const QString& typed) {
  largeSnapshot(SnapshotScale::full);
  OpenSaleScreen open;
  auto* field = open.screen.findChild<QLineEdit*>(QString::fromLatin1(fieldName));
  field->setFocus();
  field->end(false);
  const QString before = field->text();
  press(field, Qt::Key_unknown, typed.left(1));
  if (field->text() != before + typed.left(1)) state.SkipWithError("the keystroke did not reach the field");
  press(field, Qt::Key_Backspace, QString());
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

void saleMedicineSearchKeystroke(benchmark::State& state) { typeKeys(state, "sale-search", QStringLiteral("par")); }
void saleDiscountKeystroke(benchmark::State& state) { typeKeys(state, "sale-discount", QStringLiteral("125")); }

// What the screen builds once per snapshot: customers, medicines and stock.
void saleCatalogueOfSnapshot(benchmark::State& state) {
  const SnapshotPtr shop = largeSnapshot(SnapshotScale::full);
  for (auto _ : state) {
    SaleCatalogue catalogue(shop);
    benchmark::DoNotOptimize(catalogue.medicines().size());
  }
}

}  // namespace

BENCHMARK(saleMedicineSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(saleDiscountKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(saleCatalogueOfSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
