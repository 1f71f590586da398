/*
 * Times a PagedTable from its construction to its first screen over a very long model. The
 * benchmark's argument becomes the model's row count; the model keeps just that number and makes
 * cell texts in data(), so a long history needs no row storage. One model serves all iterations of
 * a run, while the table over it is new in each.
 */
#include "ui/design_system/paged_table.h"
#include "ui/design_system/vel_table.h"

#include <QAbstractTableModel>
#include <QApplication>

#include <benchmark/benchmark.h>

using namespace carvelo;

namespace paged_table_bench {

// A history of `rows` entries whose texts are made when asked, as a model
// over a snapshot's records does.
class HistoryModel : public QAbstractTableModel {
 public:
  explicit HistoryModel(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case 0:
        // The month cycles with the row: row 13 gives 13 % 12 + 1 = 2, so "2026-02".
        return QStringLiteral("2026-%1").arg(index.row() % 12 + 1, 2, 10, QLatin1Char('0'));
      case 1:
        return QStringLiteral("INV-%1").arg(index.row(), 7, 10, QLatin1Char('0'));
      case 2:
        return QStringLiteral("Customer %1").arg(index.row() % 4000);
      case 3:
        return QStringLiteral("Paracetamol 500 mg");
      default:
        return QStringLiteral("NPR %1.00").arg(index.row() % 9000);
    }
  }

 private:
  int rows_;
};

// From nothing to the first page of a 500,000-row history laid out on screen.
void historyTableFirstScreen(benchmark::State& state) {
  HistoryModel model(static_cast<int>(state.range(0)));
  const QStringList titles{QStringLiteral("Date"), QStringLiteral("Invoice"), QStringLiteral("Customer"),
                           QStringLiteral("Medicine"), QStringLiteral("Amount")};
  for (auto _ : state) {
    // Built inside the loop, so its destruction at the end of the body is timed too; the model
    // outlives it.
    PagedTable table(titles, &model);
    table.resize(1100, 900);
    table.show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(table.table()->rowCount());
  }
}

BENCHMARK(historyTableFirstScreen)
    ->Arg(500000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace paged_table_bench
