/*
 * Drives the inventory list and the figures around it from two sources: a page source for the
 * current query and a workspace snapshot of the whole catalogue. Changes to search, filters or
 * sort pass through change, which updates the state, announces it and requests the first page.
 * request swaps the page source, and pageArrived copies a new answer into shown_. The pager and
 * the texts read shown_, so the previous page stays usable for display while the next one loads.
 * After a registration, saved waits for the workspace and then narrows the list.
 */
#include "features/medicines/medicine_inventory_controller.h"

#include "app/app_scope.h"
#include "app/medicine_paths.h"
#include "core/async/futures.h"
#include "core/queries/inventory_catalogue.h"
#include "features/medicines/kept_inventory.h"

namespace carvelo {

InventoryListState::InventoryListState(AppScope& scope, std::int64_t pageSize, QObject* parent)
    : QObject(parent), scope_(scope), pageSize_(pageSize) {
  // Requesting the first page here also sets source_, which page, pageLoading and pageFailed
  // dereference without a null check.
  request(0);
}

InventoryListState::~InventoryListState() = default;

InventoryQuery InventoryListState::request() const {
  return InventoryQuery{.search = search_,
                        .stockFilter = stockFilter_,
                        .expiryFilter = expiryFilter_,
                        .sort = sort_,
                        .ascending = ascending_,
                        .page = page_,
                        .pageSize = pageSize_};
}

void InventoryListState::request(std::int64_t page) {
  // Must be set before the query is built, because request() reads page_.
  page_ = page;
  const InventoryQuery query = request();
  // The old source may still publish after the swap; without this, its signal would run
  // pageArrived for a query no longer current.
  if (source_) disconnect(source_.get(), nullptr, this, nullptr);
  source_ = scope_.inventoryPageProvider(query);
  KeptInventory::of(scope_).keep(source_);
  // Generations are compared within one source. If the old source stood at 3 and the new one also
  // answers with 3, the answer would be skipped without this reset. It relies on published values
  // having a generation other than 0.
  shownGeneration_ = 0;
  connect(source_.get(), &StateSource::changed, this, &InventoryListState::pageArrived);
  // Reading starts the request; an answer already at hand shows at once.
  source_->value();
  pageArrived();
}

void InventoryListState::pageArrived() {
  const AsyncValue<InventoryPage>& state = source_->current();
  // A source that changes without a new value, as when it starts loading or fails, leaves shown_
  // and the revision alone. pageChanged is still emitted so that views can follow the loading and
  // error state.
  if (state.hasData() && state.value && state.generation != shownGeneration_) {
    shown_ = *state.value;
    shownGeneration_ = state.generation;
    ++shownRevision_;
  }
  emit pageChanged();
}

const AsyncValue<InventoryPage>& InventoryListState::page() const { return source_->current(); }

bool InventoryListState::pageLoading() const { return source_->current().loading; }

bool InventoryListState::pageFailed() const { return source_->current().hasError(); }

void InventoryListState::change(const std::function<void()>& update) {
  update();
  // Emitted before the new request, so listeners see the new search or filter while the page is
  // still the previous one.
  emit stateChanged();
  request(0);
}

void InventoryListState::setSearch(const QString& text) {
  // Setting the same text again keeps the current page: from page 3 it neither returns to page 1
  // nor sends a request. The other setters have no such test.
  if (text == search_) return;
  change([&] { search_ = text; });
}

void InventoryListState::setStockFilter(StockFilter filter) {
  change([&] { stockFilter_ = filter; });
}

void InventoryListState::setExpiryFilter(ExpiryFilter filter) {
  change([&] { expiryFilter_ = filter; });
}

void InventoryListState::setSort(InventorySort sort) {
  change([&] { sort_ = sort; });
}

void InventoryListState::toggleDirection() {
  change([&] { ascending_ = !ascending_; });
}

void InventoryListState::reset() {
  change([&] {
    search_.clear();
    stockFilter_ = StockFilter::all;
    expiryFilter_ = ExpiryFilter::all;
    sort_ = InventorySort::name;
    ascending_ = true;
  });
}

void InventoryListState::showOnly(const QString& search) {
  // One change for three fields means one request instead of three. Sort and direction stay as
  // they are, unlike in reset.
  change([&] {
    search_ = search;
    stockFilter_ = StockFilter::all;
    expiryFilter_ = ExpiryFilter::all;
  });
}

// No step is possible while loading, because shown_ may still belong to the previous request.
bool InventoryListState::canGoBack() const { return !pageLoading() && shown_ && shown_->pageIndex >= 1; }

bool InventoryListState::canGoForward() const {
  // The index starts at 0: with 3 pages, index 1 can go forward (2 < 3) and index 2 cannot. An
  // empty result has no next page either, since 1 < 0 is false.
  return !pageLoading() && shown_ && shown_->pageIndex + 1 < shown_->pageCount;
}

void InventoryListState::previousPage() {
  // Calls request directly, since change would go back to the first page.
  if (canGoBack()) request(shown_->pageIndex - 1);
}

void InventoryListState::nextPage() {
  if (canGoForward()) request(shown_->pageIndex + 1);
}

void InventoryListState::retry() { scope_.invalidateInventoryAndDashboard(); }

MedicineInventoryController::MedicineInventoryController(AppScope& scope, QObject* parent)
    : QObject(parent),
      scope_(scope),
      list_(new InventoryListState(scope, kPageSize, this)),
      workspace_(scope.inventoryWorkspaceProvider()) {
  KeptInventory::of(scope).keep(workspace_);
  connect(workspace_.get(), &StateSource::changed, this, &MedicineInventoryController::workspaceChanged);
  // Read for its effect, to start loading the snapshot; the returned value is not needed here.
  workspace_->value();
}

MedicineInventoryController::~MedicineInventoryController() = default;

const AsyncValue<SnapshotPtr>& MedicineInventoryController::workspace() const { return workspace_->current(); }

SnapshotPtr MedicineInventoryController::workspaceSnapshot() const {
  const AsyncValue<SnapshotPtr>& state = workspace_->current();
  return state.value ? *state.value : nullptr;
}

std::optional<InventoryFigures> MedicineInventoryController::figures() const {
  const SnapshotPtr snapshot = workspaceSnapshot();
  if (!snapshot) return std::nullopt;
  // Kept with the snapshot: a rebuild of the screen costs nothing here.
  const InventoryCatalogue& catalogue = InventoryCatalogue::of(*snapshot);
  return InventoryFigures{static_cast<std::int64_t>(catalogue.entries().size()), catalogue.sellableUnits(),
                          catalogue.physicalUnits(), catalogue.retailValueMinor()};
}

bool MedicineInventoryController::catalogueEmpty() const {
  const SnapshotPtr snapshot = workspaceSnapshot();
  // A snapshot that has not loaded gives false, so loading or failure is not taken for an empty
  // catalogue.
  return snapshot && snapshot->medicines().isEmpty();
}

QString MedicineInventoryController::showingText() const {
  const std::optional<InventoryPage>& page = list_->shownPage();
  // Without this case an empty result would read "Showing 1–0 of 0".
  if (!page || page->totalCount == 0) return QStringLiteral("Showing 0 of 0");
  const std::int64_t first = page->pageIndex * kPageSize + 1;
  // Counts the items really on the page, so a short last page comes out right: index 2 with 5
  // items gives 2 * 10 + 1 = 21 and 2 * 10 + 5 = 25.
  const std::int64_t last = page->pageIndex * kPageSize + page->items.size();
  return QStringLiteral("Showing %1\u2013%2 of %3").arg(first).arg(last).arg(page->totalCount);
}

QString MedicineInventoryController::pageText() const {
  const std::optional<InventoryPage>& page = list_->shownPage();
  // Without this case an empty result would read "Page 1 of 0".
  if (!page || page->pageCount == 0) return QStringLiteral("Page 0 of 0");
  return QStringLiteral("Page %1 of %2").arg(page->pageIndex + 1).arg(page->pageCount);
}

void MedicineInventoryController::saved(const QString& medicineId) {
  // The write has already marked the workspace stale: this waits for the
  // snapshot that holds the new medicine.
  whenFinishedOn(this, workspace_->future(), [this, medicineId](QFuture<SnapshotPtr> done) {
    SnapshotPtr snapshot;
    try {
      snapshot = finishedResult(done);
    } catch (...) {
      // A failed load and a null snapshot are treated alike below: the medicine is stored, and
      // only the refresh is reported as failed.
      snapshot = nullptr;
    }
    if (!snapshot) {
      // The callback is optional, and calling an empty std::function would throw.
      if (showMessage_) showMessage_(kInventoryRefreshFailedText);
      return;
    }
    const std::optional<MedicineDetails> details = MedicineInventory(snapshot).details(medicineId);
    // If the loaded snapshot lacks the medicine, the list stays as it was and no message appears.
    if (!details) return;
    const QString name = details->medicine().name;
    // The list is narrowed by name because its search takes text, not an id. This comes before the
    // signal, so listeners find the new search already set.
    list_->showOnly(name);
    emit registeredShown();
    if (showMessage_) showMessage_(name + QStringLiteral(" registered. Its opening batch is now in inventory."));
  });
}

void MedicineInventoryController::go(const QString& location) { scope_.routerProvider().go(location); }

void MedicineInventoryController::openDetails(const QString& medicineId) { go(medicinePath(medicineId)); }

}  // namespace carvelo
