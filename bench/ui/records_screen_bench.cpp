#include "app/app_scope.h"
#include "core/async/ready_futures.h"
#include "data/business_session_repository.h"
#include "features/records/record_rows.h"
#include "features/records/records_controller.h"
#include "features/records/records_screen.h"
#include "support/large_shop_repository.h"
#include "support/large_snapshot.h"
#include "ui/design_system/vel_search_field.h"
#include "ui/field_keystrokes.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace records_screen_bench {

// Takes every report and keeps nothing.
class DiscardingExporter : public DocumentExporter {
 public:
  bool save(const QByteArray& bytes, const QString&, const QString&) override {
    saved = bytes.size();
    return true;
  }
  bool saveFile(const QString&, const QString&, const QString&) override { return true; }
  bool printPdf(const QByteArray&, const QString&) override { return true; }
  qsizetype saved = 0;
};

std::unique_ptr<AppScope> loadedScope() {
  auto scope = std::make_unique<AppScope>(AppScopeOverrides{
      .repository = std::make_shared<BusinessSessionRepository>(std::make_shared<LargeShopRepository>())});
  while (!scope->dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  return scope;
}

// The transactions screen over every recorded stock movement, ready to type.
struct OpenTransactions {
  OpenTransactions() : scope(loadedScope()), screen(*scope, {.view = RecordView::transactions}) {
    screen.resize(1280, 900);
    screen.show();
    screen.controller()->chooseAllRecorded();
    QCoreApplication::processEvents();
    screen.searchField()->setFocus();
  }
  std::unique_ptr<AppScope> scope;
  RecordsScreen screen;
};

// Words whose first letters differ, more of them than the screen keeps
// recent searches for, so each word starts with a search of every row.
const QStringList kWords{QStringLiteral("par"), QStringLiteral("ibu"), QStringLiteral("amo"), QStringLiteral("met"),
                         QStringLiteral("cet"), QStringLiteral("ins"), QStringLiteral("ors"), QStringLiteral("sal")};

// Typing: each word typed and taken back, one keystroke per iteration, with
// the filtering, the totals, the page and its painting.
void recordsSearchKeystroke(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  OpenTransactions open;
  state.counters["rows"] = static_cast<double>(open.screen.controller()->matchingCount());
  qsizetype step = 0;
  for (auto _ : state) {
    const QString& word = kWords.at((step / 6) % kWords.size());
    const qsizetype at = step++ % 6;
    if (at < 3) {
      pressKey(open.screen.searchField(), Qt::Key_unknown, word.mid(at, 1));
    } else {
      pressKey(open.screen.searchField(), Qt::Key_Backspace, QString());
    }
  }
}

// The costliest keystroke: the first letter, searched among every row.
void recordsSearchFirstLetter(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  OpenTransactions open;
  qsizetype step = 0;
  for (auto _ : state) {
    pressKey(open.screen.searchField(), Qt::Key_unknown, kWords.at(step++ % kWords.size()).left(1));
    state.PauseTiming();
    pressKey(open.screen.searchField(), Qt::Key_Backspace, QString());
    state.ResumeTiming();
  }
}

// Serves a new snapshot on every load, derived from the last one as a write
// derives it: its indexes carried over, everything else built afresh.
class WrittenShop : public DemoRepository {
 public:
  QFuture<SnapshotPtr> loadDashboard() override {
    last_ = last_ ? last_->copyWith({.ledger = last_->ledger()}) : largeSnapshot(SnapshotScale::full);
    return readyFuture(last_);
  }
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }

 private:
  SnapshotPtr last_;
};

// The first page of a view as a user waits for it after a write: from a new
// snapshot to its rows built, filtered, totalled and the page laid out.
// Dated views also with every recorded day.
void recordsFirstPage(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  AppScope scope(AppScopeOverrides{.repository = std::make_shared<WrittenShop>()});
  while (!scope.dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  const auto view = static_cast<RecordView>(state.range(0));
  RecordsScreen screen(scope, {.view = view, .reportMode = true});
  screen.resize(1280, 900);
  screen.show();
  if (state.range(1) != 0) screen.controller()->chooseAllRecorded();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    const SnapshotPtr shown = screen.controller()->snapshot();
    scope.dashboardProvider().invalidate();
    while (screen.controller()->snapshot() == shown) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(screen.controller()->matchingCount());
  }
  state.counters["rows"] = static_cast<double>(screen.controller()->matchingCount());
  state.SetLabel(toName(view).toStdString() + (state.range(1) != 0 ? " all recorded" : ""));
}

void everyViewAndPeriod(benchmark::internal::Benchmark* bench) {
  for (const RecordView view : allRecordViews()) {
    bench->Args({static_cast<int>(view), 0});
    if (recordViewHasPeriod(view)) bench->Args({static_cast<int>(view), 1});
  }
}

// Exporting every recorded stock movement: the CSV is written on a worker
// while the UI thread waits in its event loop.
void recordsExportAllTransactions(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  auto scope = loadedScope();
  auto exporter = std::make_shared<DiscardingExporter>();
  RecordsController controller(*scope, {.view = RecordView::transactions}, {.exporter = exporter});
  controller.showSnapshot(*scope->dashboardProvider().value().value);
  controller.chooseAllRecorded();
  state.counters["rows"] = static_cast<double>(controller.matchingCount());
  for (auto _ : state) {
    controller.exportCsv();
    while (controller.exporting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  state.counters["MiB"] = static_cast<double>(exporter->saved) / (1024.0 * 1024.0);
}

BENCHMARK(recordsSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(48)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(recordsSearchFirstLetter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(recordsFirstPage)
    ->Apply(everyViewAndPeriod)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(recordsExportAllTransactions)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace records_screen_bench
