/*
 * Builds a modal form with two day fields and allows OK only while the days are in order. Each
 * date change in either field runs check(), which switches both the message and the OK button. The
 * fields themselves hold the days within the request's bounds, so check() only has to compare one
 * day with the other. showReportRangeDialog() runs the form and reads range() after acceptance.
 */
#include "features/analytics/report_range_dialog.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {
namespace {

QDateEdit* dayField(const RangePickRequest& request, const QDate& day, const QString& name) {
  auto* edit = new QDateEdit;
  edit->setObjectName(name);
  edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  edit->setCalendarPopup(true);
  // A day outside these bounds is moved to the nearest one by the edit, so the form may open on
  // another day than the request's.
  edit->setDateRange(request.first, request.last);
  edit->setDate(day);
  return edit;
}

}  // namespace

ReportRangeDialog::ReportRangeDialog(const RangePickRequest& request, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("report-range-dialog"));
  setWindowTitle(QStringLiteral("Custom reporting range"));
  setModal(true);
  start_ = dayField(request, request.initial.start, QStringLiteral("report-range-start"));
  end_ = dayField(request, request.initial.end, QStringLiteral("report-range-end"));
  auto* help = new QLabel(request.help);
  applyTextStyle(help, {.size = 13, .weight = 600, .color = QColor::fromRgba(colors::ink)});
  error_ = new QLabel(kOrderError);
  error_->setObjectName(QStringLiteral("report-range-error"));
  error_->setWordWrap(true);
  applyTextStyle(error_, {.size = 12, .color = QColor::fromRgba(colors::error)});
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* days = new QHBoxLayout;
  days->setSpacing(12);
  days->addWidget(captionedField(QStringLiteral("Start"), start_));
  days->addWidget(captionedField(QStringLiteral("End"), end_));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(12);
  layout->addWidget(help);
  layout->addLayout(days);
  layout->addWidget(error_);
  layout->addWidget(buttons_);
  connect(start_, &QDateEdit::dateChanged, this, &ReportRangeDialog::check);
  connect(end_, &QDateEdit::dateChanged, this, &ReportRangeDialog::check);
  // The days were set before the signals were connected, so the first state needs a call of its
  // own.
  check();
}

DayRange ReportRangeDialog::range() const { return {start_->date(), end_->date()}; }

void ReportRangeDialog::check() {
  // Equal days pass and give a one-day range: 5 March to 5 March keeps OK enabled, 6 March to 5
  // March disables it.
  const bool ordered = start_->date() <= end_->date();
  error_->setVisible(!ordered);
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(ordered);
}

std::optional<DayRange> showReportRangeDialog(QWidget* parent, const RangePickRequest& request) {
  ReportRangeDialog dialog(request, parent);
  // Cancel, Escape and closing the window all end here with no range.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.range();
}

}  // namespace carvelo
