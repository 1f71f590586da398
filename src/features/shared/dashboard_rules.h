#pragma once

#include "app/application_environment.h"
#include "core/queries/dashboard_figures.h"
#include "core/records/records.h"
#include "core/support/date_time.h"
#include "ui/design_system/combo_chart_model.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// The texts and chart points of the dashboards, apart from the widgets.

// The desktop chart's period when the dashboard opens: the stored
// "dashboardPeriod" setting, monthly when it is missing or unknown.
FinancialPeriod initialDashboardPeriod(const std::optional<QString>& stored);

// Desktop: one point per bucket, marked with the part of its label before
// the first blank ("10 Nov" -> "10", "Nov 2026" -> "Nov", "2026" stays).
QList<ComboChartPoint> desktopChartPoints(const QList<FinancialPoint>& series);
// Phone: the last six months (marked with the month word), or every day or
// year marked with its whole label.
QList<ComboChartPoint> mobileChartPoints(const QList<FinancialPoint>& series, FinancialPeriod period);

// No sales and no receipts in any bucket.
bool isQuietSeries(const QList<FinancialPoint>& series);

// Desktop axis: paisa as rupees in the short English form ("1.5K", "250").
QString desktopAxisLabel(double minor);
// Phone axis: "3k" from NPR 1,000 up, else whole rupees.
QString mobileAxisLabel(double minor);

// "Today • demo ledger"; just "Today" in the hosted mode.
QString todayCaption(ApplicationMode mode);

// "Tue, 10 Nov 2026" and "10 Nov 2026".
QString longDayText(const DateTime& date);
QString dayText(const DateTime& date);

// How far a sale is paid: "Paid", "Partial" or "Credit".
enum class SalePayment { paid, partial, credit };
SalePayment salePayment(const Sale& sale);
QString salePaymentText(SalePayment payment);
// "Outstanding: NPR 20.00".
QString outstandingText(const Sale& sale);

// A value name with its first letter upper-cased: "monthly" -> "Monthly".
QString capitalizedName(const QString& name);

}  // namespace carvelo
