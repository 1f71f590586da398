/*
 * Shows the controller's business figures as a grid of amounts, a payments line and five charts.
 * The constructor builds the charts empty and lays them out once; showFigures then fills them.
 * Later calls replace the grid but only hand new data to the kept charts. Nothing here listens to
 * the controller, so the owner has to call showFigures when the figures change, and the controller
 * has to outlive the view.
 */
#include "features/analytics/analytics_business_view.h"

#include "core/formatting/money.h"
#include "features/analytics/analytics_chart_data.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/analytics_donut.h"
#include "features/analytics/analytics_trend_chart.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/responsive_panels.h"
#include "ui/design_system/vel_card.h"

#include <QLabel>
#include <QVBoxLayout>

namespace carvelo {

AnalyticsBusinessView::AnalyticsBusinessView(AnalyticsController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("analytics-business-view"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(16);

  payments_ = new QLabel;
  payments_->setObjectName(QStringLiteral("supplier-payments"));
  payments_->setWordWrap(true);
  layout_->addWidget(new VelCard(payments_, QMargins(16, 16, 16, 16)));

  sales_ = new AnalyticsTrendChart(QStringLiteral("Sales vs Purchases"), {}, {}, true, false);
  cash_ = new AnalyticsTrendChart(QStringLiteral("Income vs Expenses"), {}, {}, true, true);
  layout_->addWidget(new ResponsivePanels(sales_, cash_, analyticsHalves()));
  inventory_ = new AnalyticsDonut(QStringLiteral("Inventory distribution \u2022 sellable units"), {}, {});
  expiry_ = new AnalyticsTrendChart(QStringLiteral("Expiry distribution \u2022 physical units"), {}, {}, false, false);
  layout_->addWidget(new ResponsivePanels(inventory_, expiry_, analyticsHalves()));
  top_ = new AnalyticsTrendChart(QStringLiteral("Top-selling medicines \u2022 reporting period"), {}, {}, false, false);
  layout_->addWidget(top_);
  // Comes last because showFigures writes through the layout, the label and all the chart
  // pointers, which have no default values.
  showFigures();
}

void AnalyticsBusinessView::showFigures() {
  const BusinessStanding& standing = controller_.standing();
  const BusinessFlows& figures = controller_.flows();
  const QColor ink = QColor::fromRgba(colors::ink);
  const auto item = [&](const QString& label, const QString& caption, std::int64_t amount) {
    return VelKpiItem{label, formatMoney(amount), caption, QIcon(), QColor::fromRgba(colors::secondary), ink};
  };
  // The first four amounts are flows of the reporting period, the last two are balances from the
  // standing. The captions keep the two kinds apart, so an amount moved between them needs its
  // caption changed too.
  auto* kpis = new ResponsiveKpiGrid(
      {item(QStringLiteral("Sales"), QStringLiteral("Invoice revenue \u2022 reporting period"), figures.salesMinor),
       item(QStringLiteral("Purchases"), QStringLiteral("Purchase invoices \u2022 reporting period"),
            figures.purchasesMinor),
       item(QStringLiteral("Cash income"), QStringLiteral("Cash receipts \u2022 reporting period"),
            figures.incomeMinor),
       item(QStringLiteral("Cash expenses"), QStringLiteral("Operating expenses \u2022 reporting period"),
            figures.expensesMinor),
       item(QStringLiteral("Customer receivables"), QStringLiteral("Current as-of balance \u2022 not period revenue"),
            standing.receivablesMinor),
       item(QStringLiteral("Supplier payables"), QStringLiteral("Current as-of balance \u2022 not cash paid"),
            standing.payablesMinor)},
      3);
  kpis->setObjectName(QStringLiteral("analytics-business-kpis"));
  if (kpis_) {
    layout_->replaceWidget(kpis_, kpis);
    // Taking the old grid out of the layout leaves it a child of this view, so it would stay on
    // the page if it were not deleted.
    delete kpis_;
  } else {
    // On the first call the payments card and the charts are already in the layout, so index 0
    // puts the grid above them.
    layout_->insertWidget(0, kpis);
  }
  // A pointer taken earlier from kpis() is dangling by now and has to be fetched again.
  kpis_ = kpis;

  payments_->setText(QStringLiteral("Supplier cash payments in this period: ") +
                     formatMoney(figures.supplierPaymentsMinor) +
                     QStringLiteral(". Supplier payments are separate from purchase totals and operating expenses. "
                                    "Return credits and refunds are included in net revenue / cash figures."));

  // Labels and series are read from the same points in the same order, so position i means the
  // same point in both charts.
  const QStringList labels = trendLabels(figures.trends);
  sales_->setData(
      labels,
      {{QStringLiteral("Sales"), trendValues(figures.trends, [](const ReportPoint& p) { return p.salesMinor; }),
        std::nullopt},
       {QStringLiteral("Purchases"), trendValues(figures.trends, [](const ReportPoint& p) { return p.purchasesMinor; }),
        QColor::fromRgba(colors::secondary)}});
  // Income and expenses may be missing from a point. Reading them as 0 keeps each series as long
  // as the labels; skipping them would shift later values onto the wrong label.
  cash_->setData(labels,
                 {{QStringLiteral("Cash income"),
                   trendValues(figures.trends, [](const ReportPoint& p) { return p.incomeMinor.value_or(0); }),
                   statusToneColor(StatusTone::positive)},
                  {QStringLiteral("Cash expenses"),
                   trendValues(figures.trends, [](const ReportPoint& p) { return p.expensesMinor.value_or(0); }),
                   statusToneColor(StatusTone::warning)}});
  // With 5 ring sections, eight medicines give the five largest and one "Other", while six or
  // fewer are shown as they are.
  const QList<DistributionItem> sections = ringSections(standing.inventory, kInventoryRingSections);
  inventory_->setData(distributionLabels(sections), distributionValues(sections));
  expiry_->setData(distributionLabels(standing.expiry),
                   {{QStringLiteral("Physical units"), distributionValues(standing.expiry), std::nullopt}});
  // Unlike the ring, this list drops what lies past the tenth item, with no "Other" bar for the
  // rest.
  const QList<DistributionItem> top = leadingItems(figures.topMedicines, kTopSellersShown);
  top_->setData(distributionLabels(top), {{QStringLiteral("Units sold"), distributionValues(top), std::nullopt}});
}

}  // namespace carvelo
