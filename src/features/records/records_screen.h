#pragma once

#include "app/routed_page.h"
#include "core/records/dashboard_snapshot.h"
#include "features/records/records_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace carvelo {

class AppScope;
class ApplicationPageHeader;
class ChoiceChips;
class PagedTable;
class StockAdjustmentForm;
class VelSearchField;

// The page at "/stock", "/alerts", "/transactions" and "/reports": one
// record view of the current snapshot with its filters, totals, a paged
// table, the CSV export, the transaction detail and, on the stock view,
// the stock adjustment form. A thin view over `RecordsController`.
class RecordsScreen : public QWidget, public RoutedPage {
  Q_OBJECT

 public:
  RecordsScreen(AppScope& scope, RecordsParameters parameters, RecordsServices services = {},
                QWidget* parent = nullptr);

  void updateRoute(const RouteMatch& match) override;

  RecordsController* controller() const { return controller_; }
  // Made the first time the stock view shows; null before.
  StockAdjustmentForm* adjustmentForm() const { return form_; }
  ApplicationPageHeader* header() const { return header_; }
  QWidget* failureCard() const { return failure_; }
  QWidget* body() const { return body_; }
  QWidget* detailCard() const { return detail_; }
  VelSearchField* searchField() const { return search_; }
  QComboBox* reportTypeBox() const { return reportType_; }
  QComboBox* statusBox() const { return status_; }
  ChoiceChips* periodChips() const { return chips_; }
  QPushButton* exportButton() const { return export_; }
  QProgressBar* exportProgress() const { return exportProgress_; }
  QLabel* exportMessage() const { return exportMessage_; }
  PagedTable* table() const { return table_; }
  QLabel* emptyText() const { return empty_; }
  QLabel* pagerLabel() const { return pager_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }

 private:
  QWidget* buildFilterCard();
  QWidget* buildSummaryCard();
  QWidget* buildTableCard();
  void refresh();
  void showHeader();
  void showState();
  void showRows();
  void showDetail();
  void showForm();
  QWidget* cell(int row, int column);
  bool refill(QWidget* control, int row, int column);

  AppScope& scope_;
  RecordsController* controller_;
  const bool mobile_;
  QObject* wholeLabels_;
  SnapshotPtr shown_;

  QVBoxLayout* headerSlot_;
  ApplicationPageHeader* header_ = nullptr;
  QString headerSubtitle_;
  QPushButton* toggle_ = nullptr;
  QProgressBar* loading_;
  QWidget* failure_;
  QVBoxLayout* detailSlot_;
  QWidget* detail_ = nullptr;
  std::pair<SnapshotPtr, std::optional<QString>> detailKey_;
  QWidget* body_;

  QComboBox* reportType_ = nullptr;
  VelSearchField* search_;
  QWidget* statusRow_;
  QComboBox* status_;
  QWidget* expiryRow_;
  QComboBox* expiry_;
  ChoiceChips* chips_;
  QLabel* count_;
  QPushButton* export_;
  QLabel* note_;
  QProgressBar* exportProgress_;
  QLabel* exportMessage_;

  QWidget* summary_;
  QVBoxLayout* summaryEntries_;
  QWidget* summaryGrid_ = nullptr;
  // The figures shown, by label: a search changes their values, not them.
  QStringList summaryLabels_;
  QList<QLabel*> summaryValues_;
  QLabel* summaryNote_;

  QVBoxLayout* tableSlot_;
  PagedTable* table_ = nullptr;
  QStringList tableTitles_;
  QLabel* empty_;
  QLabel* pager_;
  QPushButton* previous_;
  QPushButton* next_;

  QVBoxLayout* mobileFormSlot_;
  QVBoxLayout* desktopFormSlot_;
  StockAdjustmentForm* form_ = nullptr;
};

}  // namespace carvelo
