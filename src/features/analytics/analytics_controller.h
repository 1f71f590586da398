#pragma once

#include "app/snapshot_page_state.h"
#include "core/records/calendar.h"
#include "features/analytics/analytics_figures.h"
#include "features/analytics/medicine_records.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class AppScope;

// Two calendar days, both included.
struct DayRange {
  QDate start;
  QDate end;
  friend bool operator==(const DayRange&, const DayRange&) = default;
};

// What the range picker opens with.
struct RangePickRequest {
  QDate first;  // 1 January 1900
  QDate last;   // the reference day, also the calendar's today
  DayRange initial;
  QString help;  // "Reporting range • through 2026-11-10"
  friend bool operator==(const RangePickRequest&, const RangePickRequest&) = default;
};

// The flow of the analytics page: the view, the reporting period and its
// range, the chosen medicine, its batch filter and the medicine picker. The
// figures of a view are read once per snapshot and range (and medicine and
// batch) and kept until one of them changes; a keystroke in the picker only
// filters the catalogue. Nothing is stored or written.
class AnalyticsController : public QObject {
  Q_OBJECT

 public:
  // Shows the picker; nothing when it was dismissed.
  using RangePicker = std::function<std::optional<DayRange>(const RangePickRequest&)>;

  AnalyticsController(AppScope& scope, std::optional<QString> medicineId, QObject* parent = nullptr);

  void setRangePicker(RangePicker picker) { picker_ = std::move(picker); }

  const SnapshotPageState& page() const { return page_; }
  bool snapshotEmpty() const;
  // The card shown instead of either view when there is nothing to analyse.
  QString emptyText() const;

  bool medicineTab() const { return medicineTab_; }
  void chooseView(bool medicine);

  ReportingPeriod period() const { return period_; }
  const std::optional<DayRange>& customRange() const { return customRange_; }
  // Every period but custom applies at once; custom asks the picker first.
  void choosePeriod(ReportingPeriod period);
  // The range of the shown snapshot; the reference day alone before one.
  const ReportRange& range() const { return range_; }
  // "Reporting period: 2026-11-01 – 2026-11-10 (inclusive)".
  QString rangeText() const;
  // "Stock as of 2026-11-10 • not historical period stock".
  QString asOfText() const;

  // Read once per snapshot.
  const BusinessStanding& standing();
  // Read once per snapshot and range.
  const BusinessFlows& flows();

  // The medicine view.
  const std::optional<QString>& medicineId() const { return medicineId_; }
  // The catalogue's first medicine with that id.
  std::optional<Medicine> medicine() const;
  // Positions in the catalogue of the medicines the search finds.
  const QList<qsizetype>& candidates() const;
  const QString& searchText() const { return search_; }
  bool listOpen() const { return listOpen_; }
  // The list shows while it is open or while no medicine is found.
  bool listShown() const { return listOpen_ || !medicine(); }
  void setSearchText(const QString& text);
  void openList();
  void clearSearch();
  void chooseMedicine(const QString& medicineId);
  const std::optional<QString>& batchFilter() const { return batchFilter_; }
  void chooseBatch(const std::optional<QString>& batchId);
  // Read once per snapshot, range, medicine and batch; null without a medicine.
  const MedicineAnalytics* medicineFigures();
  // "Select a medicine…" or "The requested medicine is unavailable…".
  QString noMedicineText() const;

  // The route handed the page another medicine.
  void updateRoute(const std::optional<QString>& medicineId);

  // Where the links go.
  QString medicineDetailsPath() const;
  QString transactionsPath() const;
  QString referencePath(const QString& reference, const std::optional<QString>& lineId) const;
  void go(const QString& location);
  void retry();

 signals:
  // The page state or the shown snapshot changed.
  void pageChanged();
  // The view switched: its parts start afresh.
  void viewChanged();
  // The period, range, medicine or batch changed, or a new snapshot came.
  void figuresChanged();
  // The picker's text, list or candidates changed.
  void pickerChanged();

 private:
  void follow();
  void computeRange();
  // Forgets the candidates; they are looked for again when read.
  void forgetCandidates();
  QString returnTo() const;

  AppScope& scope_;
  RangePicker picker_;
  SnapshotPageState page_;
  bool medicineTab_;
  ReportingPeriod period_ = ReportingPeriod::monthly;
  std::optional<DayRange> customRange_;
  ReportRange range_;

  std::optional<QString> medicineId_;
  std::optional<QString> batchFilter_;
  QString search_;
  bool listOpen_ = false;
  mutable QList<qsizetype> candidates_;
  mutable bool candidatesFound_ = false;

  // Keys of the kept figures. They hold their snapshot, so a later one can
  // never take its address and pass for it.
  struct BusinessKey {
    SnapshotPtr snapshot;
    ReportRange range;
    friend bool operator==(const BusinessKey&, const BusinessKey&) = default;
  };
  struct MedicineKey {
    SnapshotPtr snapshot;
    ReportRange range;
    QString medicineId;
    std::optional<QString> batch;
    friend bool operator==(const MedicineKey&, const MedicineKey&) = default;
  };
  // Shared with every controller opened over the same snapshot.
  SnapshotPtr standingOf_;
  std::shared_ptr<const BusinessStanding> standing_;
  std::optional<BusinessKey> flowsKey_;
  std::shared_ptr<const BusinessFlows> flows_;
  // The chosen medicine's records of the snapshot.
  std::optional<MedicineRecords> records_;
  std::optional<MedicineKey> medicineKey_;
  std::optional<MedicineAnalytics> medicineFigures_;
};

}  // namespace carvelo
