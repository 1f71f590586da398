#include "app/app_scope.h"
#include "data/business_session_repository.h"
#include "features/business/sale_catalogue.h"
#include "features/business/sale_controller.h"
#include "features/business/sale_screen.h"
#include "support/large_shop_repository.h"
#include "support/large_snapshot.h"
#include "ui/field_keystrokes.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace sale_screen_bench {

// The sale screen over the full-size shop, loaded and laid out.
struct OpenSaleScreen {
  OpenSaleScreen()
      : scope(AppScopeOverrides{
            .repository = std::make_shared<BusinessSessionRepository>(std::make_shared<LargeShopRepository>())}),
        screen(scope) {
    screen.resize(1280, 900);
    screen.show();
    while (!scope.dashboardProvider().value().hasData()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  AppScope scope;
  SaleScreen screen;
};

// Types into the named field of a freshly opened sale screen.
void typeKeys(benchmark::State& state, const char* fieldName, const QString& typed) {
  largeSnapshot(SnapshotScale::full);
  OpenSaleScreen open;
  typeAndErase(state, open.screen.findChild<QLineEdit*>(QString::fromLatin1(fieldName)), typed);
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

BENCHMARK(saleMedicineSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(saleDiscountKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(saleCatalogueOfSnapshot)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace sale_screen_bench
