/*
 * Builds the desktop dashboard out of design-system widgets and keeps its chart in step with the
 * controller. The constructor hands DashboardBody a loading card, a failure card and a callback
 * into buildContent(), which assembles the sections from one DashboardSummary. Later data takes
 * two paths: contentBuilt fills the expiry model and the chart, while seriesChanged redraws the
 * chart alone. The section builders leave the chart parts in QPointers, which turn null when their
 * widgets are deleted, so showSeries() and fitPeriodControl() test them first. Clicks go out
 * through the controller as a route, a new period or a retry.
 */
#include "features/dashboard/dashboard_screen.h"

#include "app/app_scope.h"
#include "core/formatting/money.h"
#include "features/dashboard/dashboard_body.h"
#include "features/dashboard/dashboard_controller.h"
#include "features/dashboard/expiring_batches_model.h"
#include "features/shared/dashboard_rules.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/combo_chart.h"
#include "ui/design_system/desktop_page.h"
#include "ui/design_system/desktop_page_header.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/pair_layout.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/responsive_panels.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace carvelo {
namespace {

constexpr int kDashboardSectionGap = 24;
const QMargins kCardPadding(16, 16, 16, 16);

// Keeps the alpha held in the value; QColor's own QRgb constructor would drop it and make the
// colour opaque.
QColor rgb(QRgb value) { return QColor::fromRgba(value); }

// The fixed size policy holds the card at its size hint, so a layout with room to spare does not
// stretch it around the short date.
QWidget* dateCard(const QString& text) {
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* icon = new QLabel;
  icon->setPixmap(linePixmap(QStringLiteral("calendar_today"), 18, rgb(colors::secondary)));
  auto* date = new QLabel(text);
  date->setObjectName(QStringLiteral("dashboard-date"));
  applyTextStyle(date, {.size = 13, .weight = 600, .tabularFigures = true, .color = rgb(colors::ink)});
  row->addWidget(icon);
  row->addWidget(date);
  auto* card = new VelCard(inner, QMargins(12, 8, 12, 8));
  card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return card;
}

}  // namespace

// The controller and the expiry model are children of the screen and live as long as it does,
// across rebuilds of the content. The order of the body matters: both connections must stand
// before refresh(), or content built during that call would stay without rows and chart points.
DashboardScreen::DashboardScreen(AppScope& scope, QWidget* parent)
    : QWidget(parent),
      controller_(new DashboardController(scope, DashboardController::Form::desktop, this)),
      expiring_(new ExpiringBatchesModel(this)) {
  setObjectName(QStringLiteral("dashboard-screen"));
  QWidget* loading = loadingCard(QStringLiteral("Loading your dashboard\u2026"), QStringLiteral("dashboard-loading"));

  auto* cloud = new QLabel;
  cloud->setPixmap(linePixmap(QStringLiteral("cloud_off"), 40, rgb(colors::muted)));
  cloud->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Dashboard could not be loaded"));
  title->setAlignment(Qt::AlignCenter);
  applyTextStyle(title, textStyle(TextRole::titleMedium));
  auto* text = mutedLine(QStringLiteral("Your business data could not be loaded. Try again."), 14);
  text->setAlignment(Qt::AlignCenter);
  auto* retry = makeButton(QStringLiteral("Retry"), ButtonKind::filled,
                           {.objectName = QStringLiteral("dashboard-retry"), .icon = QStringLiteral("refresh")});
  connect(retry, &QPushButton::clicked, controller_, &DashboardController::retry);
  auto* failureColumn = stackOf({cloud, title, text, retry}, 12);
  // Without an alignment of its own the button would be stretched over the full width of the
  // column.
  failureColumn->layout()->setAlignment(retry, Qt::AlignHCenter);
  auto* failure = new VelCard(failureColumn, QMargins(24, 32, 24, 32));
  failure->setObjectName(QStringLiteral("dashboard-failure"));

  // The callback captures this and runs when the body needs content for a summary, so
  // buildContent() must not rely on being called just once: it sets periods_, chart_ and the other
  // pointers anew at each call.
  body_ = new DashboardBody(*controller_, loading, failure,
                            [this](const DashboardSummary& summary) { return buildContent(summary); });
  page_ = new DesktopPage(QStringLiteral("dashboard"), body_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  // The summary is dereferenced without a test, so this signal may come only while the controller
  // holds a loaded snapshot. The steps fill what buildContent() left empty: the expiry rows, then
  // the chart, then the look of the period control for the width the row has by now.
  connect(body_, &DashboardBody::contentBuilt, this, [this] {
    const DashboardSummary& summary = *controller_->summary();
    expiring_->setBatches(summary.expiringBatches, summary.referenceDate);
    showSeries();
    fitPeriodControl();
  });
  // A change of period comes back through this signal and touches the chart parts only; the other
  // sections do not depend on the period and stay as built.
  connect(controller_, &DashboardController::seriesChanged, this, &DashboardScreen::showSeries);
  body_->refresh();
}

// Stacks the sections from top to bottom. Widgets are made without a parent and get one when a
// layout or card takes them in. The financial section takes no summary because its figures come
// from the controller's series, which changes on its own.
QWidget* DashboardScreen::buildContent(const DashboardSummary& summary) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("dashboard-content"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kDashboardSectionGap);
  layout->addWidget(new DesktopPageHeader(QStringLiteral("Dashboard"),
                                          QStringLiteral("Here's an overview of your medicine shop."),
                                          dateCard(longDayText(summary.referenceDate))));
  layout->addWidget(buildKpis(summary));
  // The chart gets twice the share of the inventory tiles, 2 to 1: of 1200 pixels to divide by
  // flex alone, 800 and 400.
  layout->addWidget(
      new ResponsivePanels(buildFinancialOverview(), buildInventoryOverview(summary),
                           {.firstFlex = 2, .secondFlex = 1, .firstMinimumWidth = 600, .secondMinimumWidth = 300}));
  layout->addWidget(
      new ResponsivePanels(buildRecentSales(summary), buildExpiryAlerts(summary),
                           {.firstFlex = 1, .secondFlex = 1, .firstMinimumWidth = 520, .secondMinimumWidth = 480}));
  layout->addWidget(buildQuickActions());
  return content;
}

// The four cards share one caption, which the controller words by the workspace's mode, and one
// ink colour; only the label, the amount, the icon and its accent differ.
QWidget* DashboardScreen::buildKpis(const DashboardSummary& summary) {
  const QString caption = controller_->todayCaption();
  const QColor ink = rgb(colors::ink);
  // Amounts stay integers in minor units up to this point, and formatMoney() turns them into text.
  // The captures by reference are fine because the lambda is called only while this method runs.
  const auto item = [&](const QString& label, std::int64_t amount, const QString& icon, const QColor& accent) {
    return VelKpiItem{label, formatMoney(amount), caption, lineIcon(icon, 22, accent), accent, ink};
  };
  auto* grid = new ResponsiveKpiGrid(
      {item(QStringLiteral("Today\u2019s Sales"), summary.todaySalesMinor, QStringLiteral("shopping_cart_outlined"),
            rgb(colors::secondary)),
       item(QStringLiteral("Income Received"), summary.todayIncomeMinor,
            QStringLiteral("account_balance_wallet_outlined"), statusToneColor(StatusTone::positive)),
       item(QStringLiteral("Purchases"), summary.todayPurchasesMinor, QStringLiteral("inventory_outlined"),
            rgb(colors::primary)),
       item(QStringLiteral("Expenses Paid"), summary.todayExpensesMinor, QStringLiteral("receipt_long_outlined"),
            statusToneColor(StatusTone::warning))},
      4);
  grid->setObjectName(QStringLiteral("dashboard-kpis"));
  return grid;
}

// Builds the chart card without data: the chart starts with no points, and showSeries() later
// decides whether the chart or the quiet text is seen. It also records periods_, periodRow_,
// chart_ and quietChart_, which the update methods work on.
QWidget* DashboardScreen::buildFinancialOverview() {
  auto* heading = new SectionHeading(QStringLiteral("Financial Overview"), QStringLiteral("Analytics"),
                                     [this] { controller_->go(QStringLiteral("/analytics")); });

  auto* legend = new QWidget;
  auto* legendRow = new QHBoxLayout(legend);
  legendRow->setContentsMargins(0, 0, 0, 0);
  legendRow->setSpacing(16);
  legendRow->addWidget(legendEntry(QStringLiteral("Sales (NPR)"), rgb(ComboChart::kBarColor)));
  legendRow->addWidget(legendEntry(QStringLiteral("Income received (NPR)"), rgb(ComboChart::kLineColor)));
  legendRow->addStretch(1);

  QStringList names;
  // The position of a chip is cast straight to a FinancialPeriod and back, so this list must
  // follow the order of the enum's values. A period put in the wrong place would show one name and
  // load another series.
  for (FinancialPeriod period : {FinancialPeriod::daily, FinancialPeriod::monthly, FinancialPeriod::yearly}) {
    names.append(capitalizedName(toName(period)));
  }
  periods_ = new ChoiceChips(names, static_cast<int>(controller_->period()), ChoiceChips::Look::segments);
  periods_->setObjectName(QStringLiteral("dashboard-period"));
  // The click only tells the controller. The chart follows when seriesChanged reaches
  // showSeries(), so the selection and the points are set from the same state.
  connect(periods_, &ChoiceChips::chosen, this,
          [this](int index) { controller_->choosePeriod(static_cast<FinancialPeriod>(index)); });

  auto* row = new QWidget;
  // The legend and the chips share a row only if both fit at their preferred widths with 16 pixels
  // between them: hints of 300 and 200 need 516, and at 515 they stack. In a row the chips get
  // their hint, but not more than the width given, and the legend the rest: 600 splits into 400
  // and 200. Both widgets are captured as plain pointers by value, since the lambdas outlive this
  // method.
  auto* pair = new PairLayout(row, {.sideBySide =
                                        [legend, chips = periods_.data()](int width) {
                                          return legend->sizeHint().width() + 16 + chips->sizeHint().width() <= width;
                                        },
                                    .rowWidths =
                                        [](int width, const QLayoutItem&, const QLayoutItem& second) {
                                          const int control = std::min(width, second.sizeHint().width());
                                          return std::pair{width - control, control};
                                        },
                                    .rowGap = 12,
                                    .columnGap = 8,
                                    .stackedSecondAtStart = true,
                                    .rowCentered = true});
  pair->setItems(legend, periods_);
  periodRow_ = row;
  // The row is a plain QWidget, so the screen watches its resize events from outside;
  // eventFilter() then refits the chips to the row's new width.
  row->installEventFilter(this);

  chart_ = new ComboChart(&desktopAxisLabel, QStringLiteral("Income Received"), {});
  chart_->setObjectName(QStringLiteral("dashboard-chart"));
  quietChart_ = new QLabel(kQuietChartText);
  quietChart_->setObjectName(QStringLiteral("dashboard-chart-empty"));
  quietChart_->setAlignment(Qt::AlignCenter);
  quietChart_->setWordWrap(true);
  applyTextStyle(quietChart_, {.size = 13, .color = rgb(colors::muted)});
  // The height of the quiet text grows with the text scale but does not fall below 240 pixels: a
  // scale of 1.5 gives 360, and 0.8 counts as 1 and gives 240.
  const double scale = std::max(1.0, DesktopLayout::textScale(this));
  quietChart_->setFixedHeight(static_cast<int>(std::round(240 * scale)));

  auto* note = mutedLine(QStringLiteral("Sales are invoice totals; income is recorded cash receipts."));
  auto* content = new QWidget;
  QVBoxLayout* layout = columnOf(content, 12);
  layout->addWidget(heading);
  layout->addWidget(row);
  layout->addWidget(chart_);
  layout->addWidget(quietChart_);
  layout->addSpacing(-4);
  layout->addWidget(note);
  auto* card = new VelCard(content, kCardPadding);
  card->setObjectName(QStringLiteral("dashboard-financial"));
  return card;
}

// Brings the period control and the chart up to the controller's state. It may be called while
// there is no content, for instance by seriesChanged before the first build, and then does
// nothing. Setting the selection here also covers a period that changed without a click on these
// chips.
void DashboardScreen::showSeries() {
  if (!chart_ || !quietChart_ || !periods_) return;
  periods_->setSelected(static_cast<int>(controller_->period()));
  const bool quiet = isQuietSeries(controller_->series());
  // A quiet series clears the chart as well as hiding it, so no points of the previous period are
  // left in it. Exactly one of the chart and the text is made visible.
  chart_->setPoints(quiet ? QList<ComboChartPoint>() : controller_->chartPoints());
  chart_->setVisible(!quiet);
  quietChart_->setVisible(quiet);
}

// Picks joined segments for a wide row and separate chips for a narrow one. The limit grows with
// the text scale, as the labels do: 300 pixels at scale 1, 360 at 1.2. A row exactly at the limit
// still gets segments. The look is set only when it differs, because this runs on every resize of
// the row.
void DashboardScreen::fitPeriodControl() {
  if (!periods_ || !periodRow_) return;
  const double scale = DesktopLayout::textScale(this);
  const auto look = periodRow_->width() >= 300 * scale ? ChoiceChips::Look::segments : ChoiceChips::Look::chips;
  if (look != periods_->look()) periods_->setLook(look);
}

// Only looks at the event and passes it on; returning true here would keep the resize from the row
// itself.
bool DashboardScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == periodRow_ && event->type() == QEvent::Resize) fitPeriodControl();
  return QWidget::eventFilter(watched, event);
}

// Shows four counts as buttons, each opening the page where its records are found. The tiles are
// described in one list, so a new tile needs only a new entry.
QWidget* DashboardScreen::buildInventoryOverview(const DashboardSummary& summary) {
  struct Tile {
    QString label;
    std::int64_t value;
    QString icon;
    QColor accent;
    QString target;
  };
  // The expiring count is the length of the same list that fills the expiry table, so the two
  // cannot disagree.
  const QList<Tile> tiles{
      {QStringLiteral("Total medicines"), summary.totalMedicines, QStringLiteral("medication_outlined"),
       rgb(colors::secondary), QStringLiteral("/medicines")},
      {QStringLiteral("Sellable units"), summary.availableStock, QStringLiteral("inventory_outlined"),
       statusToneColor(StatusTone::positive), QStringLiteral("/medicines")},
      {QStringLiteral("Low-stock batches"), summary.lowStockCount, QStringLiteral("warning_amber_outlined"),
       statusToneColor(StatusTone::warning), QStringLiteral("/medicines")},
      {QStringLiteral("Expiring batches"), static_cast<std::int64_t>(summary.expiringBatches.size()),
       QStringLiteral("calendar_today"), statusToneColor(StatusTone::critical), QStringLiteral("/alerts")},
  };
  QList<QWidget*> widgets;
  for (const Tile& tile : tiles) {
    auto* button = new InventoryTile(tile.icon, tile.accent, QString::number(tile.value), tile.label);
    // The object name is made from the label: "Low-stock batches" becomes
    // inventory-tile-low-stock-batches. Rewording a label therefore renames the widget for
    // whatever looks it up.
    button->setObjectName(QStringLiteral("inventory-tile-") + tile.label.toLower().replace(QLatin1Char(' '), '-'));
    // The target is copied into the lambda, because tile refers to a list that is gone when this
    // method returns.
    connect(button, &QAbstractButton::clicked, this, [this, target = tile.target] { controller_->go(target); });
    widgets.append(button);
  }
  auto* content = stackOf({new SectionHeading(QStringLiteral("Inventory Overview")), new TileGrid(widgets, 140)}, 12);
  auto* card = new VelCard(content, kCardPadding);
  card->setObjectName(QStringLiteral("dashboard-inventory"));
  return card;
}

// Shows the sales in the order the summary lists them. With no sales a labelled placeholder takes
// the table's place, under an object name of its own.
QWidget* DashboardScreen::buildRecentSales(const DashboardSummary& summary) {
  auto* heading = new SectionHeading(QStringLiteral("Recent Sales"), QStringLiteral("View all"),
                                     [this] { controller_->go(QStringLiteral("/reports")); });
  QWidget* table = nullptr;
  if (summary.recentSales.isEmpty()) {
    table = tableEmptyLabel(QStringLiteral("No sales yet."), QStringLiteral("recent-sales-empty"));
  } else {
    QList<QList<VelTableCell>> rows;
    // Cells that need their own style are widgets, the others plain text. The order must match the
    // column titles below, and the right-aligned columns 2 and 3 are counted from zero: date and
    // amount.
    for (const Sale& sale : summary.recentSales) {
      auto* invoice = new QLabel(sale.displayInvoice());
      applyTextStyle(invoice, {.size = 14, .weight = 600, .tabularFigures = true, .color = rgb(colors::ink)});
      auto* customer = new QLabel(sale.customer);
      const QString date = dayText(sale.date);
      const QString amount = formatMoney(sale.totalMinor);
      const SalePayment payment = salePayment(sale);
      // Only a fully paid sale gets the positive tone; any other payment state is critical. The
      // tooltip adds the outstanding text to the badge.
      auto* status = new StatusBadge(salePaymentText(payment),
                                     payment == SalePayment::paid ? StatusTone::positive : StatusTone::critical);
      status->setToolTip(outstandingText(sale));
      rows.append({invoice, customer, date, amount, status});
    }
    // The date and the amount are figures: they stand at their column's right edge.
    table = new VelTable({QStringLiteral("Invoice"), QStringLiteral("Customer"), QStringLiteral("Date"),
                          QStringLiteral("Amount"), QStringLiteral("Status")},
                         rows, 640, {2, 3});
    table->setObjectName(QStringLiteral("recent-sales-table"));
  }
  auto* card = new VelCard(stackOf({heading, table}, 12), kCardPadding);
  card->setObjectName(QStringLiteral("dashboard-recent-sales"));
  return card;
}

// Decides between the table and a placeholder, but leaves the table without rows; the contentBuilt
// handler in the constructor supplies them through the shared model.
QWidget* DashboardScreen::buildExpiryAlerts(const DashboardSummary& summary) {
  auto* heading = new SectionHeading(QStringLiteral("Expiry Alerts"), QStringLiteral("View all"),
                                     [this] { controller_->go(QStringLiteral("/alerts")); });
  auto* line = mutedLine(QStringLiteral("Sellable batches \u2022 next 3 calendar months"));
  QWidget* table = nullptr;
  // The rows arrive once the page is in place (see the constructor): a
  // table built before is styled again at every parent it moves into.
  expiring_->setBatches({}, summary.referenceDate);
  // Asks the summary and not the model, which was emptied just above and has no rows at this
  // point.
  if (summary.expiringBatches.isEmpty()) {
    table = tableEmptyLabel(QStringLiteral("No sellable batches expire in the next 3 months."),
                            QStringLiteral("expiry-alerts-empty"));
  } else {
    auto* ledger =
        new PagedTable(ExpiringBatchesModel::titles(), expiring_,
                       [this](int row, int at) -> QWidget* {
                         // The cell is read through the model, so the batch number, which has no
                         // column of its own, comes by its role and stands under the medicine's
                         // name.
                         const QModelIndex index = expiring_->index(row, at);
                         if (at == ExpiringBatchesModel::medicine) {
                           auto* name = new QLabel(index.data().toString());
                           applyTextStyle(name, {.size = 14, .weight = 600, .color = rgb(colors::ink)});
                           auto* number = new QLabel(index.data(ExpiringBatchesModel::kBatchNumberRole).toString());
                           applyTextStyle(number, {.size = 12, .tabularFigures = true, .color = rgb(colors::muted)});
                           return stackOf({name, number}, 2);
                         }
                         if (at == ExpiringBatchesModel::remaining)
                           return new StatusBadge(index.data().toString(), StatusTone::warning);
                         // The expiry column gets no widget of its own; its text is the model's
                         // display data.
                         return nullptr;
                       },
                       {.minimumWidth = 520, .rightAlignedColumns = {ExpiringBatchesModel::expiry}});
    table = ledger;
    table->setObjectName(QStringLiteral("expiry-alerts-table"));
  }
  auto* card = new VelCard(stackOf({heading, line, table}, 8), kCardPadding);
  card->setObjectName(QStringLiteral("dashboard-expiry-alerts"));
  return card;
}

// Each entry gives the text, the kind of button, the icon, the route and the object name. The
// buttons only navigate; no record is created from here.
QWidget* DashboardScreen::buildQuickActions() {
  const QList<NavigationAction> actions{
      {QStringLiteral("Add Medicine"), ButtonKind::filled, QStringLiteral("add"), QStringLiteral("/medicines"),
       QStringLiteral("quick-add-medicine")},
      {QStringLiteral("New Sale"), ButtonKind::filled, QStringLiteral("add"), QStringLiteral("/sales"),
       QStringLiteral("quick-new-sale")},
      {QStringLiteral("Record Purchase"), ButtonKind::outlined, QStringLiteral("shopping_bag_outlined"),
       QStringLiteral("/purchases"), QStringLiteral("quick-record-purchase")},
      {QStringLiteral("Add Customer"), ButtonKind::outlined, QStringLiteral("person_add_alt"),
       QStringLiteral("/customers"), QStringLiteral("quick-add-customer")},
      {QStringLiteral("View Reports"), ButtonKind::outlined, QStringLiteral("bar_chart_outlined"),
       QStringLiteral("/reports"), QStringLiteral("quick-view-reports")},
  };
  QWidget* buttons = navigationButtons(actions, 12, [this](const QString& target) { controller_->go(target); });
  auto* actionsColumn = stackOf({overline(QStringLiteral("QUICK ACTIONS")), buttons}, 12);
  actionsColumn->setObjectName(QStringLiteral("dashboard-quick-actions"));
  return actionsColumn;
}

// Null until content has been built, and again once that content is deleted, so callers must test
// it. The same holds for chart().
ChoiceChips* DashboardScreen::periodControl() const { return periods_; }

ComboChart* DashboardScreen::chart() const { return chart_; }

QWidget* DashboardScreen::content() const { return body_->content(); }

}  // namespace carvelo
