/*
 * Times single keystrokes in the search fields of the running program, from the posted key event
 * to the paint that shows its result. Each registered benchmark starts one ProgramWindow, opens
 * its page, and then types a word and deletes it again, one key per iteration. The expected field
 * text links the steps: a press updates it first, and the wait accepts a paint when field and page
 * have caught up with it.
 */
#include "data/local/workspace_snapshot_cache.h"
#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_inventory_screen.h"
#include "support/stored_workspace.h"
#include "ui/event_clock.h"
#include "ui/program_pages.h"
#include "ui/program_window.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace carvelo;
using namespace carvelo::bench;

namespace program_keystrokes_bench {

// The inventory asks the workspace for each keystroke's page: its rows must be in.
bool inventoryResultsShown(QWidget* page, const QLineEdit& field) {
  const auto* screen = dynamic_cast<MedicineInventoryScreen*>(page);
  if (!screen) return false;
  const InventoryListState& list = screen->controller().list();
  // Comparing the list's search with the field rejects rows that still belong to the keystroke
  // before.
  return list.search() == field.text() && !list.pageLoading() && pageShown(page, programPage("Medicines"));
}

// From the key pressed in the page's search field to the window painted
// with the field's new text and what the search then shows: one keystroke
// per iteration, typing `typed` and taking it back again. The counter
// `firstMs` is the first keystroke after the page opened.
void keystroke(benchmark::State& state, const QString& pageName, const QString& fieldName, const QString& typed) {
  auto program = std::make_unique<ProgramWindow>(storedShop(SnapshotScale::full));
  WorkspaceSnapshotCache::instance().waitForBackgroundWork();
  const ProgramPage& page = programPage(pageName);
  if (!program->open(page.path, [&] { return pageShown(program->page(), page); })) {
    state.SkipWithError("the page never showed");
    return;
  }
  auto* field = program->page()->findChild<QLineEdit*>(fieldName);
  if (!field || !field->isVisible()) {
    state.SkipWithError("the field is not there");
    return;
  }
  QString expected = field->text();
  const auto shown = [&] {
    // Until the key is handled the page still looks fully shown, so the text check keeps a paint
    // of the old state from ending the wait.
    if (field->text() != expected) return false;
    if (pageName == QStringLiteral("Medicines")) return inventoryResultsShown(program->page(), *field);
    return pageShown(program->page(), page);
  };
  // Positions below typed.size() insert that letter, later ones send Backspace: for "amox", 0 to 3
  // type and 4 to 7 delete.
  const auto press = [&](qsizetype at) {
    const bool typing = at < typed.size();
    const QString text = typing ? typed.mid(at, 1) : QString();
    // Set before the key is posted, because `shown` reads it by reference during the wait.
    expected = typing ? expected + text : expected.chopped(1);
    return program->type(field, typing ? Qt::Key_unknown : Qt::Key_Backspace, text, shown);
  };
  const std::optional<double> first = press(0);
  if (!first) {
    state.SkipWithError("the first keystroke was never shown");
    return;
  }
  state.counters["firstMs"] = *first;
  qsizetype step = 1;
  const qsizetype cycle = typed.size() * 2;
  for (auto _ : state) {
    EventClockSpan span;
    // Starts at 1, as position 0 was pressed above; with a cycle of 8, step 8 wraps to 0 when the
    // field is back to its starting text.
    const std::optional<double> milliseconds = press(step++ % cycle);
    if (!milliseconds) {
      state.SkipWithError("a keystroke was never shown");
      break;
    }
    // The benchmark library takes manual times in seconds.
    state.SetIterationTime(*milliseconds / 1e3);
  }
  countEventTimes(state);
}

// Initialising this constant registers the benchmarks during static initialisation.
const bool registered = [] {
  const struct {
    const char* page;
    const char* field;
    const char* typed;
  } fields[] = {
      {"Medicines", "inventory-search", "amox"},
      {"Transactions", "records-search", "amox"},
      {"Sales", "sale-search", "amox"},
      {"Customers", "party-search", "shar"},
  };
  for (const auto& field : fields) {
    const QString page = QString::fromLatin1(field.page);
    const QString name = QString::fromLatin1(field.field);
    const QString typed = QString::fromLatin1(field.typed);
    // The strings are captured by value, since the benchmark runs after this loop has ended.
    benchmark::RegisterBenchmark((std::string("keystroke/") + field.field).c_str(),
                                 [=](benchmark::State& state) { keystroke(state, page, name, typed); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(16)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }
  return true;
}();

}  // namespace program_keystrokes_bench
