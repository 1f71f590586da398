/*
 * Builds the analytics page once and then keeps it in step with its controller. Choices on the
 * chips and the retry button go to the controller, and its signals come back to showPage(),
 * showView() and showFigures(), which read the new state from it. The loading card, the failure
 * card and the content share one column, and showPage() picks which of them is seen. The business
 * or medicine view is created only when there are figures for it, and is thrown away when the view
 * changes.
 */
#include "features/analytics/analytics_screen.h"

#include "features/analytics/analytics_business_view.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/medicine_analytics_view.h"
#include "features/analytics/report_range_dialog.h"
#include "features/shared/dashboard_rules.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {
namespace {

const QMargins kPadding(16, 16, 16, 16);
// The chips are selected by the enumerator's integer value, while a chosen chip is looked up here
// by index. Each period must therefore stand at the position equal to its value, or the marked
// chip and the period in force would differ.
constexpr ReportingPeriod kPeriods[] = {ReportingPeriod::daily, ReportingPeriod::weekly, ReportingPeriod::monthly,
                                        ReportingPeriod::yearly, ReportingPeriod::custom};

// Keeps what follows the first dot, so "x.daily" gives "daily"; a text without a dot would give an
// empty name.
QString periodName(ReportingPeriod period) { return toString(period).section(QLatin1Char('.'), 1); }

}  // namespace

// The controller is created in the initialiser list because the chips and the page id below
// already read the tab and period from it.
AnalyticsScreen::AnalyticsScreen(AppScope& scope, std::optional<QString> medicineId, QWidget* parent)
    : QWidget(parent), controller_(new AnalyticsController(scope, std::move(medicineId), this)) {
  setObjectName(QStringLiteral("analytics-screen"));
  controller_->setRangePicker([this](const RangePickRequest& request) { return showReportRangeDialog(this, request); });

  // The namespace has to be spelled out: inside the class, the plain name finds the accessor
  // loadingCard(), which takes no arguments and hides the free function.
  loading_ = carvelo::loadingCard(QStringLiteral("Loading analytics\u2026"), QStringLiteral("analytics-loading"));

  auto* failureTitle = new QLabel(QStringLiteral("Analytics could not be loaded."));
  applyTextStyle(failureTitle, textStyle(TextRole::titleMedium));
  auto* failureText = new QLabel(QStringLiteral("Business data could not be loaded."));
  auto* retry = new QPushButton(QStringLiteral("Retry"));
  retry->setObjectName(QStringLiteral("analytics-retry"));
  setButtonKind(retry, ButtonKind::text);
  connect(retry, &QPushButton::clicked, controller_, &AnalyticsController::retry);
  auto* failureColumn = stackOf({failureTitle, failureText, retry}, 8);
  failureColumn->layout()->setAlignment(retry, Qt::AlignLeft);
  failure_ = new VelCard(failureColumn, kPadding);
  failure_->setObjectName(QStringLiteral("analytics-failure"));

  views_ = new ChoiceChips({QStringLiteral("Business Analytics"), QStringLiteral("Medicine Analytics")},
                           controller_->medicineTab() ? 1 : 0);
  views_->setObjectName(QStringLiteral("analytics-views"));
  connect(views_, &ChoiceChips::chosen, controller_, [this](int index) { controller_->chooseView(index == 1); });
  QStringList periodNames;
  for (ReportingPeriod period : kPeriods) periodNames.append(capitalizedName(periodName(period)));
  periods_ = new ChoiceChips(periodNames, static_cast<int>(controller_->period()));
  periods_->setObjectName(QStringLiteral("analytics-periods"));
  connect(periods_, &ChoiceChips::chosen, controller_,
          [this](int index) { controller_->choosePeriod(kPeriods[index]); });
  range_ = new QLabel;
  range_->setObjectName(QStringLiteral("report-range"));
  range_->setWordWrap(true);
  applyTextStyle(range_, {.size = 13, .weight = 500, .tabularFigures = true, .color = QColor::fromRgba(colors::ink)});
  // Starts with an empty text and no object name; showFigures() puts a named badge in its place
  // once the controller has another text.
  asOf_ = new StatusBadge(QString(), StatusTone::neutral);
  emptyText_ = new QLabel;
  emptyText_->setObjectName(QStringLiteral("analytics-empty-text"));
  emptyText_->setWordWrap(true);
  empty_ = new VelCard(emptyText_, kPadding);
  empty_->setObjectName(QStringLiteral("analytics-empty"));
  viewBox_ = new QWidget;
  auto* viewLayout = new QVBoxLayout(viewBox_);
  viewLayout->setContentsMargins(0, 0, 0, 0);

  content_ = stackOf({new ApplicationPageHeader(QStringLiteral("Analytics"),
                                                QStringLiteral("Understand your business performance and explore "
                                                               "medicine insights.")),
                      views_, periods_, range_, asOf_, empty_, viewBox_},
                     16);
  content_->setObjectName(QStringLiteral("analytics-content"));
  content_->layout()->setAlignment(asOf_, Qt::AlignLeft);

  auto* column = stackOf({loading_, failure_, content_}, 0);
  // The stretch takes up the spare height, so a short card stays at the top of the page.
  static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
  page_ = new ApplicationPage(pageId(), column);
  page_->setObjectName(QStringLiteral("analytics-scroll"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  connect(controller_, &AnalyticsController::pageChanged, this, &AnalyticsScreen::showPage);
  connect(controller_, &AnalyticsController::viewChanged, this, &AnalyticsScreen::showView);
  connect(controller_, &AnalyticsController::figuresChanged, this, &AnalyticsScreen::showFigures);
  connect(controller_, &AnalyticsController::pickerChanged, this, [this] {
    if (medicine_) medicine_->showPicker();
  });
  // The signals report only later changes, so the state the controller already has is shown by
  // hand.
  showPage();
  showFigures();
}

// Follows the tab, so the two views are told apart by the page they sit in.
QString AnalyticsScreen::pageId() const {
  return controller_->medicineTab() ? QStringLiteral("analytics-medicine") : QStringLiteral("analytics-business");
}

void AnalyticsScreen::updateRoute(const RouteMatch& match) {
  controller_->updateRoute(match.query(QStringLiteral("medicineId")));
}

void AnalyticsScreen::showPage() {
  using Kind = SnapshotPageState::Kind;
  const Kind kind = controller_->page().kind;
  loading_->setVisible(kind == Kind::loading);
  failure_->setVisible(kind == Kind::failed);
  // A page turns loaded only with a new snapshot, and figuresChanged
  // follows for it.
  content_->setVisible(kind == Kind::loaded);
}

// Both pointers are QPointers and turn null on deletion, which is what makes showFigures() build a
// new view instead of refreshing the old one. Deleting the one that is already null does nothing.
void AnalyticsScreen::showView() {
  page_->setPageId(pageId());
  views_->setSelected(controller_->medicineTab() ? 1 : 0);
  // Another view starts afresh, charts included.
  delete business_;
  delete medicine_;
  showFigures();
}

// Does nothing until a snapshot is loaded, so it may be called at any time. The chips are set
// again here because the tab and period can also change without a click on them, as when the route
// does.
void AnalyticsScreen::showFigures() {
  if (controller_->page().kind != SnapshotPageState::Kind::loaded) return;
  periods_->setSelected(static_cast<int>(controller_->period()));
  views_->setSelected(controller_->medicineTab() ? 1 : 0);
  range_->setText(controller_->rangeText());
  // The badge is exchanged only when its text differs, so a refresh under the same text keeps the
  // widget. Code that holds on to asOfBadge() must fetch it again after an exchange.
  if (asOf_->text() != controller_->asOfText()) {
    auto* badge = new StatusBadge(controller_->asOfText(), StatusTone::neutral);
    badge->setObjectName(QStringLiteral("analytics-as-of"));
    content_->layout()->replaceWidget(asOf_, badge);
    delete asOf_;
    asOf_ = badge;
    content_->layout()->setAlignment(asOf_, Qt::AlignLeft);
  }
  const bool empty = controller_->snapshotEmpty();
  emptyText_->setText(controller_->emptyText());
  empty_->setVisible(empty);
  viewBox_->setVisible(!empty);
  // No view is built for an empty snapshot, as the card with the empty text stands in its place.
  if (empty) return;
  if (controller_->medicineTab()) {
    // Only a view that already exists is told to refresh; a new one is just added to the box.
    if (!medicine_) {
      medicine_ = new MedicineAnalyticsView(*controller_);
      viewBox_->layout()->addWidget(medicine_);
    } else {
      medicine_->showFigures();
    }
  } else {
    if (!business_) {
      business_ = new AnalyticsBusinessView(*controller_);
      viewBox_->layout()->addWidget(business_);
    } else {
      business_->showFigures();
    }
  }
}

AnalyticsBusinessView* AnalyticsScreen::businessView() const { return business_; }

MedicineAnalyticsView* AnalyticsScreen::medicineView() const { return medicine_; }

}  // namespace carvelo
