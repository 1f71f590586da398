#pragma once

#include "data/export/document_exporter.h"
#include "features/records/record_rows.h"
#include "features/records/records_parameters.h"
#include "features/records/transaction_details.h"
#include "ui/design_system/paged_table.h"

#include <QDate>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace carvelo {

class AppScope;
class RecordsPageModel;

inline const QString kNoMatchingRecords =
    QStringLiteral("No matching records. Clear the search or change the reporting period.");
inline const QString kTransactionNotFound = QStringLiteral("Transaction record not found in this workspace.");
inline const QString kReportSaved = QStringLiteral("Report saved.");
inline const QString kExportCancelled = QStringLiteral("Export cancelled.");
inline const QString kReportNotSavedPrefix = QStringLiteral("Report was not saved: ");
inline const QString kReportsAbout = QStringLiteral(
    "Purchase totals, supplier cash payments and operating expenses are separate measures. Balance reports are "
    "current as of the fixed reference date, not historical period balances.");

// An inclusive span of calendar days picked for the custom period.
struct DateSpan {
  QDate start;
  QDate end;
  friend bool operator==(const DateSpan&, const DateSpan&) = default;
};

// What the custom period's date-range picker is opened with.
struct DateRangeRequest {
  QDate first;
  QDate last;
  QDate current;
  std::optional<DateSpan> initial;
  friend bool operator==(const DateRangeRequest&, const DateRangeRequest&) = default;
};

// One control of a row's "Details" cell: a link, or plain text without one.
struct RecordAction {
  QString label;
  std::optional<QString> location;
  friend bool operator==(const RecordAction&, const RecordAction&) = default;
};

// What the records screen works with; anything left empty takes the platform's own.
struct RecordsServices {
  DocumentExporterPtr exporter;
  // Nothing when the picker was dismissed.
  std::function<QFuture<std::optional<DateSpan>>(const DateRangeRequest&)> pickDateRange;
};

// The report-type label of a view ("Inventory reconciliation", "Sales", ...).
QString reportTypeLabel(RecordView view);
// Whether a view's rows are dated and so follow the reporting period.
bool recordViewHasPeriod(RecordView view);

// The flow of the records screen: one record view of the shown snapshot,
// built once per view and period and then only filtered, 25 rows a page
// through a model, totals over every matching row, the row links, the
// transaction detail and the CSV export. It owns no data.
class RecordsController : public QObject {
  Q_OBJECT

 public:
  RecordsController(AppScope& scope, RecordsParameters parameters, RecordsServices services, QObject* parent = nullptr);
  ~RecordsController() override;

  // A newly loaded snapshot: the filters and the page index stay.
  void showSnapshot(const SnapshotPtr& snapshot);
  const SnapshotPtr& snapshot() const { return snapshot_; }
  // The same route with another query.
  void updateParameters(const RecordsParameters& parameters);
  const RecordsParameters& parameters() const { return parameters_; }

  // The frame.
  QString pageId() const;
  QString title() const;
  QString subtitle() const;
  bool showsDetail() const { return parameters_.lineId.has_value(); }
  // None when the line is not in the snapshot (or nothing is loaded).
  const std::optional<TransactionDetails>& detail() const { return detail_; }

  // The view and its filters.
  RecordView view() const { return view_; }
  bool reportMode() const { return parameters_.reportMode; }
  void setView(RecordView view);
  const QString& search() const { return search_; }
  void setSearch(const QString& text);
  // The period chips show only for dated views.
  bool periodApplies() const { return recordViewHasPeriod(view_); }
  bool allDates() const { return allDates_; }
  ReportingPeriod period() const { return period_; }
  void chooseAllRecorded();
  // The custom period asks the picker first.
  void choosePeriod(ReportingPeriod period);
  bool pickingDates() const { return picking_; }
  const std::optional<InventoryStatus>& statusFilter() const { return status_; }
  void setStatusFilter(std::optional<InventoryStatus> status);
  ExpiryFilter expiryFilter() const { return expiry_; }
  void setExpiryFilter(ExpiryFilter filter);

  // The rows.
  const DesktopRecords* records() const { return rows_ ? &rows_->records() : nullptr; }
  qsizetype matchingCount() const { return matched_ ? static_cast<qsizetype>(matched_->positions.size()) : 0; }
  DesktopRecord matchingRow(qsizetype index) const;
  QList<RecordSummary> summaries() const { return matched_ ? matched_->summaries : QList<RecordSummary>(); }
  QString countLine() const;
  QString summaryNote() const;
  bool hasDetailsColumn() const;
  RecordsPageModel* pageModel() const { return model_; }
  QList<RecordAction> rowActions(const DesktopRecord& row) const;

  // Paging.
  PageWindow window() const;
  QString pagerText() const;
  bool canGoBack() const { return window().shown >= 1; }
  bool canGoOn() const;
  void previousPage();
  void nextPage();

  // The CSV export of every matching row.
  bool exporting() const { return exporting_; }
  std::optional<int> exportProgress() const { return exporting_ ? std::optional<int>(progress_) : std::nullopt; }
  const QString& exportMessage() const { return exportMessage_; }
  void exportCsv();

  // The mobile adjustment form's toggle.
  bool adjustmentOpen() const { return adjustmentOpen_; }
  void toggleAdjustment();

  // Links.
  static QString medicineLink(const QString& medicineId, const std::optional<QString>& batchId = std::nullopt);
  static QString transactionLink(const QString& lineId, const std::optional<QString>& medicineId);
  static QString invoiceLink(const DesktopRecord& row);
  static QString detailInvoiceLink(const TransactionDetails& detail);
  static QString batchHistoryLink(const TransactionDetails& detail);
  void go(const QString& location);
  void retryLoad();

 signals:
  // Anything besides the rows changed.
  void changed();
  // The matching rows, the page or the view changed.
  void rowsChanged();

 private:
  std::optional<ReportRange> range() const;
  void rebuild();
  void refilter();
  void showPage();
  void pageTo(int index);

  AppScope& scope_;
  RecordsParameters parameters_;
  RecordsServices services_;
  SnapshotPtr snapshot_;
  RecordRowsPtr rows_;
  RecordMatchCache matchCache_;
  RecordMatchesPtr matched_;
  std::optional<TransactionDetails> detail_;
  RecordsPageModel* model_;

  RecordView view_;
  QString search_;
  ReportingPeriod period_ = ReportingPeriod::yearly;
  std::optional<DateSpan> custom_;
  bool allDates_;
  bool picking_ = false;
  std::optional<InventoryStatus> status_;
  ExpiryFilter expiry_ = ExpiryFilter::all;
  int page_ = 0;

  bool exporting_ = false;
  int progress_ = 0;
  QString exportMessage_;
  bool adjustmentOpen_;
};

}  // namespace carvelo
