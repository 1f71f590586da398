#pragma once

#include "features/analytics/analytics_controller.h"

#include <QDialog>

#include <optional>

class QDateEdit;
class QDialogButtonBox;
class QLabel;

namespace carvelo {

// Picks the two days of a custom reporting range within the request's
// bounds; the start may not lie after the end.
class ReportRangeDialog : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kOrderError = QStringLiteral("The start day must be on or before the end day.");

  explicit ReportRangeDialog(const RangePickRequest& request, QWidget* parent = nullptr);

  DayRange range() const;
  QDateEdit* startEdit() const { return start_; }
  QDateEdit* endEdit() const { return end_; }
  QLabel* error() const { return error_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  void check();

  QDateEdit* start_;
  QDateEdit* end_;
  QLabel* error_;
  QDialogButtonBox* buttons_;
};

// Shows the dialog; nothing when it was dismissed.
std::optional<DayRange> showReportRangeDialog(QWidget* parent, const RangePickRequest& request);

}  // namespace carvelo
