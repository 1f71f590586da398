/*
 * Builds the phone dashboard as one column of cards and keeps its chart in step with the
 * controller. DashboardBody gets the waiting and failure widgets and calls back into
 * buildContent() with the loaded summary. The chart is built empty; showSeries() fills it after
 * contentBuilt and again at each seriesChanged. Taps go to the controller, as a route, a period or
 * a retry, and the cards never change the summary.
 */
#include "features/dashboard/mobile_dashboard.h"

#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "features/dashboard/dashboard_body.h"
#include "features/dashboard/dashboard_controller.h"
#include "features/shared/dashboard_rules.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/combo_chart.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {
namespace {

const QMargins kMobilePadding(16, 16, 16, 16);

// Keeps the alpha held in the value, which QColor's own QRgb constructor would drop.
QColor colorOf(QRgb value) { return QColor::fromRgba(value); }

// Wraps, so that a long sentence grows downwards on a narrow screen and does not force the page
// wider.
QLabel* line(const QString& text, const QString& name = QString()) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

// One figure card: the icon, the label and the amount.
QWidget* metricCard(const QString& label, std::int64_t amount, const QString& icon, const QColor& accent) {
  auto* glyph = new QLabel;
  glyph->setPixmap(linePixmap(icon, 24, accent));
  auto* name = new QLabel(label);
  name->setWordWrap(true);
  applyTextStyle(name, {.size = 13, .color = colorOf(colors::muted)});
  auto* value = new QLabel(formatMoney(amount));
  value->setWordWrap(true);
  applyTextStyle(value, {.size = 17, .weight = 700, .tabularFigures = true, .color = colorOf(colors::ink)});
  auto* content = stackOf({glyph, name, value}, 6);
  // The stretch takes up spare height below the amount, so cards of different text lengths in one
  // grid row keep their content at the top. The cast relies on stackOf() giving its widget a
  // vertical box layout.
  static_cast<QVBoxLayout*>(content->layout())->addStretch(1);
  auto* card = new VelCard(content, QMargins(14, 14, 14, 14));
  // Joins the label and the amount into one name, since a screen reader would otherwise meet them
  // as separate labels.
  card->setAccessibleName(label + QStringLiteral(": ") + formatMoney(amount));
  return card;
}

}  // namespace

// The controller is made in its mobile form, which decides the points that chartPoints() returns.
// Both showSeries() connections must stand before refresh(), or content built during that call
// would keep an empty chart.
MobileDashboard::MobileDashboard(AppScope& scope, QWidget* parent)
    : QWidget(parent), controller_(new DashboardController(scope, DashboardController::Form::mobile, this)) {
  setObjectName(QStringLiteral("mobile-dashboard"));
  auto* progress = new QProgressBar;
  // An equal minimum and maximum of zero turns the bar into a busy indicator, as the loading has
  // no measurable progress.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumWidth(120);
  progress->setObjectName(QStringLiteral("mobile-dashboard-loading"));

  auto* retry = new QPushButton(QStringLiteral("Unable to load local data \u2014 Retry"));
  retry->setObjectName(QStringLiteral("mobile-dashboard-retry"));
  setButtonKind(retry, ButtonKind::text);
  connect(retry, &QPushButton::clicked, controller_, &DashboardController::retry);
  auto* failure = new VelCard(retry, kMobilePadding);
  failure->setObjectName(QStringLiteral("mobile-dashboard-failure"));

  body_ = new DashboardBody(*controller_, progress, failure,
                            [this](const DashboardSummary& summary) { return buildContent(summary); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(QStringLiteral("mobile-dashboard"), body_));

  connect(body_, &DashboardBody::contentBuilt, this, &MobileDashboard::showSeries);
  connect(controller_, &DashboardController::seriesChanged, this, &MobileDashboard::showSeries);
  body_->refresh();
}

// The order of the list is the order on the screen. buildChart() takes no summary, as its points
// depend on the chosen period and come from the controller.
QWidget* MobileDashboard::buildContent(const DashboardSummary& summary) {
  auto* content = stackOf({buildOverview(summary), buildMetrics(summary), buildChart(), buildActions(),
                           buildExpiry(summary), buildStock(summary)},
                          16);
  content->setObjectName(QStringLiteral("mobile-dashboard-content"));
  return content;
}

// Names the day the figures belong to, which is the snapshot's reference date and not the device's
// clock, and the workspace they come from.
QWidget* MobileDashboard::buildOverview(const DashboardSummary& summary) {
  auto* title = new QLabel(QStringLiteral("Business overview"));
  applyTextStyle(title, textStyle(TextRole::titleMedium));
  auto* date = line(longDayText(summary.referenceDate), QStringLiteral("mobile-dashboard-date"));
  applyTextStyle(date, {.size = 13, .tabularFigures = true, .color = colorOf(colors::muted)});
  auto* badge = new StatusBadge(controller_->workspaceLabel(), StatusTone::neutral);
  badge->setObjectName(QStringLiteral("mobile-dashboard-workspace"));
  auto* content = stackOf({title, date, badge}, 8);
  // Left alignment keeps the badge at its own width; otherwise it would be stretched across the
  // card.
  content->layout()->setAlignment(badge, Qt::AlignLeft);
  return new VelCard(content, kMobilePadding);
}

// Lays the four amounts out two by two.
QWidget* MobileDashboard::buildMetrics(const DashboardSummary& summary) {
  auto* metrics = new QWidget;
  metrics->setObjectName(QStringLiteral("mobile-dashboard-metrics"));
  auto* grid = new QGridLayout(metrics);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(12);
  grid->addWidget(metricCard(QStringLiteral("Sales"), summary.todaySalesMinor, QStringLiteral("shopping_cart_outlined"),
                             colorOf(colors::secondary)),
                  0, 0);
  grid->addWidget(metricCard(QStringLiteral("Income received"), summary.todayIncomeMinor,
                             QStringLiteral("account_balance_wallet_outlined"), statusToneColor(StatusTone::positive)),
                  0, 1);
  grid->addWidget(metricCard(QStringLiteral("Purchases"), summary.todayPurchasesMinor,
                             QStringLiteral("inventory_outlined"), colorOf(colors::primary)),
                  1, 0);
  grid->addWidget(metricCard(QStringLiteral("Operating expenses"), summary.todayExpensesMinor,
                             QStringLiteral("receipt_long_outlined"), statusToneColor(StatusTone::warning)),
                  1, 1);
  // Equal stretch factors share spare width evenly, so a longer amount in one column does not draw
  // it away from the other.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return metrics;
}

// Makes the period chips and an empty chart and records both for showSeries().
QWidget* MobileDashboard::buildChart() {
  QStringList names;
  // The chip's index is cast to a FinancialPeriod when chosen, so the names must stand in the
  // order of the enum's values.
  for (FinancialPeriod period : {FinancialPeriod::daily, FinancialPeriod::monthly, FinancialPeriod::yearly}) {
    names.append(capitalizedName(toName(period)));
  }
  periods_ = new ChoiceChips(names, static_cast<int>(controller_->period()));
  periods_->setObjectName(QStringLiteral("mobile-dashboard-period"));
  connect(periods_, &ChoiceChips::chosen, this,
          [this](int index) { controller_->choosePeriod(static_cast<FinancialPeriod>(index)); });
  chart_ = new ComboChart(&mobileAxisLabel, QStringLiteral("Income received"), {}, 220);
  chart_->setObjectName(QStringLiteral("mobile-dashboard-chart"));
  return new VelCard(stackOf({new SectionHeading(QStringLiteral("Sales vs Income")), periods_, chart_}, 12),
                     kMobilePadding);
}

// Sets the chips and the points together from the controller's state, so they cannot show
// different periods. It returns early while the content is not built, since a series may change
// before that. A series without sales still goes to the chart; this form has no text to put in its
// place.
void MobileDashboard::showSeries() {
  if (!chart_ || !periods_) return;
  periods_->setSelected(static_cast<int>(controller_->period()));
  chart_->setPoints(controller_->chartPoints());
}

// The buttons only open pages. Add Medicine leads straight to the entry page, /medicines/new,
// while the others open the page of their area.
QWidget* MobileDashboard::buildActions() {
  const QList<NavigationAction> actions{
      {QStringLiteral("New Sale"), ButtonKind::filled, QStringLiteral("shopping_cart_outlined"),
       QStringLiteral("/sales"), QStringLiteral("mobile-new-sale")},
      {QStringLiteral("Add Medicine"), ButtonKind::filled, QStringLiteral("medication_outlined"),
       QStringLiteral("/medicines/new"), QStringLiteral("mobile-add-medicine")},
      {QStringLiteral("Purchase"), ButtonKind::outlined, QStringLiteral("local_shipping_outlined"),
       QStringLiteral("/purchases"), QStringLiteral("mobile-purchase")},
      {QStringLiteral("Customers"), ButtonKind::outlined, QStringLiteral("person_add_alt"),
       QStringLiteral("/customers"), QStringLiteral("mobile-customers")},
  };
  QWidget* buttons = navigationButtons(actions, 8, [this](const QString& target) { controller_->go(target); });
  return stackOf({new SectionHeading(QStringLiteral("Quick Actions")), buttons}, 8);
}

// Tells two groups of batches apart: those about to expire and those already expired that still
// hold stock. Both counts were taken with the summary, so they belong to the same reference day.
QWidget* MobileDashboard::buildExpiry(const DashboardSummary& summary) {
  // Noun and verb are passed together in both forms, so that the sentence agrees with the count:
  // one batch expires, two batches expire.
  auto* soon = line(countText(summary.expiringBatches.size(), QStringLiteral("positive-stock batch expires"),
                              QStringLiteral("positive-stock batches expire")) +
                        QStringLiteral(" within three calendar months."),
                    QStringLiteral("mobile-dashboard-expiring"));
  auto* expired =
      line(countText(summary.expiredStockBatches, QStringLiteral("batch contains"), QStringLiteral("batches contain")) +
               QStringLiteral(" expired stock; excluded from sellable quantity."),
           QStringLiteral("mobile-dashboard-expired"));
  auto* alerts = makeButton(QStringLiteral("View expiry alerts"), ButtonKind::text,
                            {.objectName = QStringLiteral("mobile-dashboard-alerts"),
                             .icon = QStringLiteral("arrow_forward"),
                             .iconAfterText = true});
  connect(alerts, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/alerts")); });
  auto* content = stackOf({new SectionHeading(QStringLiteral("Expiry monitoring")), soon, expired, alerts}, 8);
  content->layout()->setAlignment(alerts, Qt::AlignLeft);
  return new VelCard(content, kMobilePadding);
}

// Shows the sellable units beside the number of medicine records in the catalogue. The latter is
// catalogMedicines and not totalMedicines, which counts distinct names among the batches, so a
// medicine without a batch is included here.
QWidget* MobileDashboard::buildStock(const DashboardSummary& summary) {
  auto* sellable = line(QStringLiteral("Sellable units: ") + QString::number(summary.availableStock),
                        QStringLiteral("mobile-dashboard-sellable"));
  auto* catalog = line(QStringLiteral("Catalog medicines: ") + QString::number(summary.catalogMedicines),
                       QStringLiteral("mobile-dashboard-catalog"));
  // The doubled ampersand shows as a single one; alone it would be taken as the mark of a keyboard
  // shortcut and vanish from the text.
  auto* analytics = new QPushButton(QStringLiteral("Business && Medicine Analytics"));
  analytics->setObjectName(QStringLiteral("mobile-dashboard-analytics"));
  setButtonKind(analytics, ButtonKind::text);
  connect(analytics, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/analytics")); });
  auto* content = stackOf({sellable, catalog, analytics}, 8);
  content->layout()->setAlignment(analytics, Qt::AlignLeft);
  return new VelCard(content, kMobilePadding);
}

// Set by buildChart(), so there are no chips to return before the first content is built.
ChoiceChips* MobileDashboard::periodChips() const { return periods_; }

ComboChart* MobileDashboard::chart() const { return chart_; }

// The body owns the switch between waiting, failure and content, so the question is passed on to
// it.
QWidget* MobileDashboard::content() const { return body_->content(); }

}  // namespace carvelo
