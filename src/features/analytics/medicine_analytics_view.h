/*
 * Declares the list model behind the medicine search and the widget that presents one medicine's
 * figures. The view stores no figures: it reads them from the controller when showPicker or
 * showFigures is called, and keeps pointers to the widgets it has to refill. The accessors give
 * access to those widgets and models without giving up their ownership.
 */
#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QAbstractListModel>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QListView;
class QToolButton;
class QVBoxLayout;

namespace carvelo {

class AnalyticsController;
class AnalyticsDonut;
class AnalyticsTrendChart;
class BatchTimelineModel;
class BatchTimelineView;
class PagedTable;
class LineHistoryModel;
class MovementHistoryModel;
class VelSearchField;
struct MedicineAnalytics;

// The catalogue's medicines the picker offers, by their positions: the
// name over "generic • manufacturer • category".
class MedicineCandidatesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // Gives a row's medicine id, which the view passes to the controller when the row is chosen.
  static constexpr int kMedicineIdRole = Qt::UserRole + 1;

  using QAbstractListModel::QAbstractListModel;

  // Replaces all rows. Every position has to be a valid index into the medicines of this same
  // snapshot.
  void setCandidates(SnapshotPtr snapshot, QList<qsizetype> positions);
  // The row that offers this medicine, or -1 if none does or no snapshot is set.
  int rowOf(const QString& medicineId) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  // Kept beside the positions, which have a meaning only for the snapshot they came with; sharing
  // it also keeps the medicines alive while rows refer to them.
  SnapshotPtr snapshot_;
  QList<qsizetype> positions_;
};

// The medicine view of the analytics page: the picker, then one medicine's
// (or one batch's) stock, sales, pricing, batch timeline and history.
class MedicineAnalyticsView : public QWidget {
  Q_OBJECT

 public:
  // Keeps a reference to the controller, which therefore has to outlive the view, and shows its
  // current state at once.
  explicit MedicineAnalyticsView(AnalyticsController& controller, QWidget* parent = nullptr);

  // To be called when the search text, the open state of the list or the candidates change in the
  // controller.
  void showPicker();
  // To be called when the controller's figures change; it also handles their absence.
  void showFigures();

  VelSearchField* search() const { return search_; }
  QToolButton* clearButton() const { return clear_; }
  QListView* options() const { return options_; }
  MedicineCandidatesModel* candidates() const { return candidates_; }
  QLabel* noMatch() const { return noMatch_; }
  QLabel* noMedicine() const { return noMedicine_; }
  QWidget* medicineParts() const { return parts_; }
  QComboBox* batchSelector() const { return batch_; }
  // Null until the first figures arrive. Each later refill replaces the grid, so do not keep this
  // pointer across showFigures.
  QWidget* kpis() const { return kpis_; }
  AnalyticsDonut* batchDonut() const { return batchDonut_; }
  BatchTimelineModel* timelineModel() const { return timelineModel_; }
  BatchTimelineView* timelineView() const { return timelineView_; }
  QLabel* timelineEmpty() const { return timelineEmpty_; }
  AnalyticsTrendChart* unitsChart() const { return units_; }
  AnalyticsTrendChart* revenueChart() const { return revenue_; }
  MovementHistoryModel* movementModel() const { return movements_; }
  LineHistoryModel* salesModel() const { return sales_; }
  LineHistoryModel* purchasesModel() const { return purchases_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildPicker();
  QWidget* buildDetails();
  QWidget* buildTables();
  // This and the next three are steps of showFigures, which calls them only once it has figures to
  // pass.
  void showDetails(const MedicineAnalytics& figures);
  void showKpis(const MedicineAnalytics& figures);
  void showTimeline(const MedicineAnalytics& figures);
  void showPricing(const MedicineAnalytics& figures);
  // A history table whose `figures` columns stand at their right edge.
  QWidget* historyCard(const QString& title, QWidget* note, QAbstractItemModel* model, const QStringList& titles,
                       QList<int> figures, QLabel** empty, PagedTable** table);
  QWidget* referenceCell(const QAbstractItemModel* model, int row);

  AnalyticsController& controller_;
  QVBoxLayout* layout_;
  VelSearchField* search_;
  QToolButton* clear_;
  QListView* options_;
  MedicineCandidatesModel* candidates_;
  QLabel* noMatch_;
  QLabel* noMedicine_;
  QWidget* noMedicineCard_;
  QWidget* parts_;
  QVBoxLayout* partsLayout_;
  QLabel* name_;
  QLabel* generic_;
  QLabel* manufacturer_;
  QLabel* category_;
  QComboBox* batch_;
  // Null tells showKpis to insert its first grid; otherwise it replaces this one.
  QWidget* kpis_ = nullptr;
  AnalyticsDonut* batchDonut_;
  QWidget* timeline_;
  BatchTimelineModel* timelineModel_;
  BatchTimelineView* timelineView_;
  QLabel* timelineEmpty_;
  QLabel* timelineAsOf_;
  AnalyticsTrendChart* units_;
  AnalyticsTrendChart* revenue_;
  QWidget* pricing_;
  QLabel* currentPrice_;
  QLabel* saleRange_;
  QLabel* purchaseRange_;
  MovementHistoryModel* movements_;
  LineHistoryModel* sales_;
  LineHistoryModel* purchases_;
  // The notices and tables below are set by historyCard through its pointer parameters.
  QLabel* movementsEmpty_ = nullptr;
  QLabel* salesEmpty_ = nullptr;
  QLabel* purchasesEmpty_ = nullptr;
  PagedTable* movementsTable_ = nullptr;
  PagedTable* salesTable_ = nullptr;
  PagedTable* purchasesTable_ = nullptr;
};

}  // namespace carvelo
