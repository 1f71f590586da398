#pragma once

#include "app/async_value.h"
#include "core/queries/medicine_inventory.h"
#include "core/records/dashboard_snapshot.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class AppScope;
template <typename T>
class AsyncSource;

inline const QString kInventoryRefreshFailedText =
    QStringLiteral("Medicine saved, but inventory could not be refreshed. Please retry loading inventory.");

// The four figures over the whole catalogue, whatever is searched.
struct InventoryFigures {
  std::int64_t medicines = 0;
  std::int64_t sellableUnits = 0;
  std::int64_t physicalUnits = 0;
  std::int64_t retailValueMinor = 0;
};

// The state of an inventory list: search, filters, sort and the requested
// page, and the page source of the current request. Every change but a
// pager step goes back to the first page; a changed request is a new
// source, so each keystroke asks for one page of its own.
class InventoryListState : public QObject {
  Q_OBJECT

 public:
  InventoryListState(AppScope& scope, std::int64_t pageSize, QObject* parent = nullptr);
  ~InventoryListState() override;

  InventoryQuery request() const;
  const QString& search() const { return search_; }
  StockFilter stockFilter() const { return stockFilter_; }
  ExpiryFilter expiryFilter() const { return expiryFilter_; }
  InventorySort sort() const { return sort_; }
  bool ascending() const { return ascending_; }

  void setSearch(const QString& text);
  void setStockFilter(StockFilter filter);
  void setExpiryFilter(ExpiryFilter filter);
  void setSort(InventorySort sort);
  void toggleDirection();
  // Empty search, all stock, all expiry, by name, ascending.
  void reset();
  // Search text and both filters at once (after a registration).
  void showOnly(const QString& search);

  // The current request's page; the last page shown stays while a new one loads.
  const AsyncValue<InventoryPage>& page() const;
  const std::optional<InventoryPage>& shownPage() const { return shown_; }
  // Counts the pages shown, so a view builds each one once.
  std::uint64_t shownRevision() const { return shownRevision_; }
  bool pageLoading() const;
  bool pageFailed() const;
  // Steps from the index the page reports, not the requested one.
  bool canGoBack() const;
  bool canGoForward() const;
  void previousPage();
  void nextPage();

  // The shared refresh step: the revision goes up and the dashboard reloads.
  void retry();

 signals:
  // Search, filters, sort or direction changed (also from outside the controls).
  void stateChanged();
  void pageChanged();

 private:
  void change(const std::function<void()>& update);
  void request(std::int64_t page);
  void pageArrived();

  AppScope& scope_;
  const std::int64_t pageSize_;
  QString search_;
  StockFilter stockFilter_ = StockFilter::all;
  ExpiryFilter expiryFilter_ = ExpiryFilter::all;
  InventorySort sort_ = InventorySort::name;
  bool ascending_ = true;
  std::int64_t page_ = 0;
  std::shared_ptr<AsyncSource<InventoryPage>> source_;
  std::optional<InventoryPage> shown_;
  std::uint64_t shownRevision_ = 0;
  std::uint64_t shownGeneration_ = 0;  // of the current source's published value
};

// The flow of the desktop inventory screen: the workspace snapshot with its
// figures, a list of ten a page, and the step after a registration.
class MedicineInventoryController : public QObject {
  Q_OBJECT

 public:
  static constexpr std::int64_t kPageSize = 10;
  using ShowMessage = std::function<void(const QString&)>;

  explicit MedicineInventoryController(AppScope& scope, QObject* parent = nullptr);
  ~MedicineInventoryController() override;

  void setShowMessage(ShowMessage show) { showMessage_ = std::move(show); }

  InventoryListState& list() const { return *list_; }
  const AsyncValue<SnapshotPtr>& workspace() const;
  // The workspace snapshot once one has loaded, the last one while reloading.
  SnapshotPtr workspaceSnapshot() const;
  std::optional<InventoryFigures> figures() const;
  // No medicine at all, as opposed to no match.
  bool catalogueEmpty() const;

  // "Showing 21–25 of 25" and "Page 3 of 3" for the shown page.
  QString showingText() const;
  QString pageText() const;

  // After the embedded form registered a medicine: the list narrows to it.
  void saved(const QString& medicineId);

  void go(const QString& location);
  // A medicine's details, from its View action or its row.
  void openDetails(const QString& medicineId);

 signals:
  void workspaceChanged();
  // The list narrowed to the medicine the embedded form just registered.
  void registeredShown();

 private:
  AppScope& scope_;
  InventoryListState* list_;
  std::shared_ptr<AsyncSource<SnapshotPtr>> workspace_;
  ShowMessage showMessage_;
};

}  // namespace carvelo
