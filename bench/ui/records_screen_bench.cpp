#include "app/app_scope.h"
#include "data/business_session_repository.h"
#include "features/records/record_rows.h"
#include "features/records/records_controller.h"
#include "features/records/records_screen.h"
#include "support/large_snapshot.h"
#include "ui_bench_support.h"
#include "ui/design_system/vel_search_field.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <memory>

using namespace carvelo;
using namespace carvelo::bench;

namespace {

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
  auto scope = std::make_unique<AppScope>(
      AppScopeOverrides{.repository = std::make_shared<BusinessSessionRepository>(std::make_shared<LargeShop>())});
  while (!scope->dashboardProvider().value().hasData()) QCoreApplication::processEvents();
  return scope;
}

// One keystroke in the search of every recorded stock movement: types
// "par" and takes it back, with the filtering, the page and its painting.
void recordsSearchKeystroke(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  auto scope = loadedScope();
  RecordsScreen screen(*scope, {.view = RecordView::transactions});
  screen.resize(1280, 900);
  screen.show();
  screen.controller()->chooseAllRecorded();
  QCoreApplication::processEvents();
  state.counters["rows"] = static_cast<double>(screen.controller()->matchingCount());
  VelSearchField* field = screen.searchField();
  field->setFocus();
  const QString typed = QStringLiteral("par");
  qsizetype step = 0;
  for (auto _ : state) {
    const qsizetype at = step++ % (typed.size() * 2);
    if (at < typed.size()) {
      press(field, Qt::Key_unknown, typed.mid(at, 1));
    } else {
      press(field, Qt::Key_Backspace, QString());
    }
  }
}

// The first page of a view from a freshly loaded snapshot: its rows built,
// filtered, totalled and the page laid out.
void recordsFirstPage(benchmark::State& state) {
  largeSnapshot(SnapshotScale::full);
  auto scope = loadedScope();
  const auto view = static_cast<RecordView>(state.range(0));
  for (auto _ : state) {
    RecordsScreen screen(*scope, {.view = view, .reportMode = true});
    screen.resize(1280, 900);
    screen.show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(screen.controller()->matchingCount());
    state.PauseTiming();
    screen.hide();
    state.ResumeTiming();
  }
  state.SetLabel(toName(view).toStdString());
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

}  // namespace

BENCHMARK(recordsSearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(recordsFirstPage)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(recordsExportAllTransactions)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
