/*
 * Builds the widgets of the records screen and keeps them in step with the controller. User
 * actions go to the controller as calls; its changed signal runs showState() for the header, form,
 * filters, export and detail, and rowsChanged runs showRows() for the table, totals and pager.
 * refresh() follows the dashboard provider, hands fresh snapshots on and decides whether progress,
 * failure, detail or body is visible. The table, totals and detail card are replaced only when
 * their columns, labels or subject change; otherwise their contents are updated in place or left
 * alone.
 */
#include "features/records/records_screen.h"

#include "app/app_scope.h"
#include "app/followed_state.h"
#include "features/records/date_range_dialog.h"
#include "features/records/records_page_model.h"
#include "features/records/stock_adjustment_form.h"
#include "ui/design_system/alert_announcement.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/choice_chips.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/mobile_value_row.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"
#include "ui/design_system/wrapping_label.h"

#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

constexpr double kTableMinimumWidth = 800;
constexpr int kFirstCellWidth = 200;
constexpr int kSecondCellWidth = 160;
// Where a row's link leads, kept on its button: the next page's row may take it.
constexpr const char* kLinkLocation = "location";

QWidget* recordsCard(QWidget* content) { return new VelCard(content, QMargins(20, 20, 20, 20)); }

QComboBox* dropDown(const QStringList& entries, const QString& objectName) {
  auto* box = new QComboBox;
  box->setObjectName(objectName);
  box->addItems(entries);
  return box;
}

// Chips in the order the controller knows them: "All recorded", then each period.
const QList<ReportingPeriod>& chipPeriods() {
  // Chip 0 is "All recorded", so a period's chip is its place here plus one: yearly is at 3 and
  // has chip 4. The labels, the chosen handler and showState() all count on this order.
  static const QList<ReportingPeriod> periods{ReportingPeriod::daily, ReportingPeriod::weekly, ReportingPeriod::monthly,
                                              ReportingPeriod::yearly, ReportingPeriod::custom};
  return periods;
}

QString periodLabel(ReportingPeriod period) {
  switch (period) {
    case ReportingPeriod::daily:
      return QStringLiteral("Daily");
    case ReportingPeriod::weekly:
      return QStringLiteral("Weekly");
    case ReportingPeriod::monthly:
      return QStringLiteral("Monthly");
    case ReportingPeriod::yearly:
      return QStringLiteral("Yearly");
    case ReportingPeriod::custom:
      return QStringLiteral("Custom");
  }
  return {};
}

// The order of the status drop-down, whose entry 0 is "All statuses": lowStock is at 3 here and is
// entry 4 there.
const QList<InventoryStatus>& statuses() {
  static const QList<InventoryStatus> all{InventoryStatus::outOfStock, InventoryStatus::expired,
                                          InventoryStatus::expiringSoon, InventoryStatus::lowStock,
                                          InventoryStatus::inStock};
  return all;
}

// Keeps buttons as wide as their labels under whatever style reaches them:
// the theme lets a button shrink to its touch size, which would cut a link
// in a narrow table column (the table scrolls sideways instead) or the
// export button on a narrow page.
class WholeLabels : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returns false on all paths, so the button still handles the event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // These are the events after which the font or style, and so the label's width, may differ. A
    // new text is not among them; links keep theirs, because refill() only accepts a control whose
    // labels already match.
    if (type != QEvent::Polish && type != QEvent::StyleChange && type != QEvent::FontChange) return false;
    // The cast holds because the filter is installed on buttons only.
    auto* widget = static_cast<QWidget*>(watched);
    // A button restyled before its first polish (moved into its table) is
    // measured once, when it is polished.
    if (type == QEvent::StyleChange && !widget->testAttribute(Qt::WA_WState_Polished)) return false;
    widget->setMinimumWidth(widget->sizeHint().width());
    return false;
  }
};

}  // namespace

RecordsScreen::RecordsScreen(AppScope& scope, RecordsParameters parameters, RecordsServices services, QWidget* parent)
    : QWidget(parent), scope_(scope), mobile_(scope.mobilePresentationProvider()) {
  setObjectName(QStringLiteral("records-screen"));
  // A picker passed in by the caller wins. The default one opens its dialog over this screen,
  // which is why it needs this.
  if (!services.pickDateRange) {
    services.pickDateRange = [this](const DateRangeRequest& request) { return pickDateRange(this, request); };
  }
  // Comes before the cards, since their builders read the controller and connect to it.
  // wholeLabels_ likewise has to exist before a button installs it.
  controller_ = new RecordsController(scope, std::move(parameters), std::move(services), this);
  wholeLabels_ = new WholeLabels(this);

  auto* content = new QWidget;
  auto* column = columnOf(content, 16);
  headerSlot_ = new QVBoxLayout;
  headerSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(headerSlot_);
  // Only the mobile layout has the toggle, so other methods test toggle_ for null. It has no
  // parent yet; showHeader() places it in the header.
  if (mobile_) {
    toggle_ = makeButton(
        QString(), ButtonKind::filled,
        {.objectName = QStringLiteral("records-adjustment-toggle"), .icon = QStringLiteral("inventory_outlined")});
    connect(toggle_, &QPushButton::clicked, controller_, &RecordsController::toggleAdjustment);
  }

  loading_ = new QProgressBar;
  loading_->setObjectName(QStringLiteral("records-loading"));
  // An empty range makes the bar a busy indicator without a value.
  loading_->setRange(0, 0);
  loading_->setTextVisible(false);
  loading_->setMaximumWidth(160);
  column->addWidget(loading_, 0, Qt::AlignHCenter);

  auto* retry = makeButton(QStringLiteral("Records unavailable \u2014 Retry"), ButtonKind::text,
                           {.objectName = QStringLiteral("records-retry")});
  connect(retry, &QPushButton::clicked, controller_, &RecordsController::retryLoad);
  auto* failure = new QWidget;
  columnOf(failure, 12)->addWidget(retry, 0, Qt::AlignHCenter);
  failure_ = recordsCard(failure);
  failure_->setObjectName(QStringLiteral("records-failure"));
  column->addWidget(failure_);

  // Stands outside body_, so the detail card can show while the filters and the table are hidden.
  detailSlot_ = new QVBoxLayout;
  detailSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(detailSlot_);

  body_ = new QWidget;
  body_->setObjectName(QStringLiteral("records-body"));
  auto* bodyColumn = columnOf(body_, 16);
  bodyColumn->addWidget(buildFilterCard());
  bodyColumn->addWidget(buildSummaryCard());
  // The form goes above the table on mobile and below it on desktop. Both slots are made here and
  // showForm() fills one of them.
  mobileFormSlot_ = new QVBoxLayout;
  mobileFormSlot_->setContentsMargins(0, 0, 0, 0);
  bodyColumn->addLayout(mobileFormSlot_);
  bodyColumn->addWidget(buildTableCard());
  desktopFormSlot_ = new QVBoxLayout;
  desktopFormSlot_->setContentsMargins(0, 0, 0, 0);
  bodyColumn->addLayout(desktopFormSlot_);
  column->addWidget(body_);
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(controller_->pageId(), content));

  // Connected once all the widgets the handlers touch exist, apart from those the handlers make
  // themselves.
  connect(controller_, &RecordsController::changed, this, &RecordsScreen::showState);
  connect(controller_, &RecordsController::rowsChanged, this, &RecordsScreen::showRows);
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &RecordsScreen::refresh);
  // The signals report changes only, so the first filling is done by hand. showRows() gives the
  // table, pager and totals a state even when nothing is loaded yet.
  showState();
  showRows();
  refresh();
}

QWidget* RecordsScreen::buildFilterCard() {
  auto* content = new QWidget;
  auto* column = columnOf(content, 12);
  // reportType_ stays null outside report mode, and showState() checks for that.
  if (controller_->reportMode()) {
    QStringList labels;
    for (RecordView view : allRecordViews()) labels.append(reportTypeLabel(view));
    reportType_ = dropDown(labels, QStringLiteral("records-report-type"));
    // activated comes from the user's choice and not from setCurrentIndex(). The index counts
    // through allRecordViews(), the same list the labels were made from; one out of range falls
    // back to sales.
    connect(reportType_, &QComboBox::activated, controller_,
            [this](int index) { controller_->setView(allRecordViews().value(index, RecordView::sales)); });
    column->addWidget(captionedField(QStringLiteral("Report type"), reportType_));
    column->addWidget(new InfoHint(kReportsAbout), 0, Qt::AlignLeft);
  }

  search_ = new VelSearchField([this](const QString& text) { controller_->setSearch(text); }, false,
                               QStringLiteral("Search records"));
  search_->setObjectName(QStringLiteral("records-search"));
  search_->setAccessibleName(QStringLiteral("Search records"));
  auto* clear = new QToolButton;
  clear->setObjectName(QStringLiteral("records-search-clear"));
  clear->setIcon(lineIcon(QStringLiteral("clear"), 18, QColor::fromRgba(colors::muted)));
  clear->setToolTip(QStringLiteral("Clear search"));
  clear->setAccessibleName(QStringLiteral("Clear search"));
  clear->setAutoRaise(true);
  // The controller is told directly, without waiting for the field to report its new text. If the
  // field has done so already, setSearch() sees an equal text and returns.
  connect(clear, &QToolButton::clicked, this, [this] {
    search_->clear();
    controller_->setSearch(QString());
  });
  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(4);
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(clear);
  column->addLayout(searchRow);

  QStringList statusLabels{QStringLiteral("All statuses")};
  for (InventoryStatus status : statuses()) statusLabels.append(label(status));
  status_ = dropDown(statusLabels, QStringLiteral("records-batch-status"));
  // Entry 0 and a cleared selection (-1) both mean no status filter.
  connect(status_, &QComboBox::activated, controller_, [this](int index) {
    controller_->setStatusFilter(index <= 0 ? std::nullopt : std::optional(statuses().value(index - 1)));
  });
  statusRow_ = captionedField(QStringLiteral("Batch status"), status_);
  column->addWidget(statusRow_);

  expiry_ = dropDown({QStringLiteral("All positive-stock batches"), QStringLiteral("Healthy"),
                      QStringLiteral("Expiring soon"), QStringLiteral("Expired")},
                     QStringLiteral("records-expiry-status"));
  // The index is cast straight to the enum, so the four entries above must keep the order of
  // ExpiryFilter.
  connect(expiry_, &QComboBox::activated, controller_,
          [this](int index) { controller_->setExpiryFilter(static_cast<ExpiryFilter>(std::clamp(index, 0, 3))); });
  expiryRow_ = captionedField(QStringLiteral("Expiry status"), expiry_);
  column->addWidget(expiryRow_);

  // Chips wrap onto another row rather than being cut on a narrow page.
  QStringList chipLabels{QStringLiteral("All recorded")};
  for (ReportingPeriod period : chipPeriods()) chipLabels.append(periodLabel(period));
  chips_ = new ChoiceChips(chipLabels, 0);
  chips_->setObjectName(QStringLiteral("records-period-chips"));
  chips_->chip(0)->setObjectName(QStringLiteral("records-period-all"));
  // The names come from the labels, "Daily" giving "records-period-daily", so a new label also
  // renames its chip. Chip 0 has its own fixed name and is left out.
  for (int i = 1; i < chips_->count(); ++i) {
    chips_->chip(i)->setObjectName(QStringLiteral("records-period-") + chipLabels.at(i).toLower());
  }
  connect(chips_, &ChoiceChips::chosen, controller_, [this](int index) {
    if (index == 0) {
      controller_->chooseAllRecorded();
    } else {
      controller_->choosePeriod(chipPeriods().at(index - 1));
    }
  });
  column->addWidget(chips_);

  // The count wraps so the button beside it keeps its whole label.
  count_ = new WrappingLabel;
  count_->setObjectName(QStringLiteral("records-count"));
  export_ = makeButton(QStringLiteral("Export CSV"), ButtonKind::outlined,
                       {.objectName = QStringLiteral("records-export"), .icon = QStringLiteral("download")});
  // Installed before the button is first shown, so that its first polish is measured too.
  export_->installEventFilter(wholeLabels_);
  connect(export_, &QPushButton::clicked, controller_, &RecordsController::exportCsv);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(count_, 1);
  countRow->addWidget(export_);
  column->addLayout(countRow);

  note_ = paragraphLabel(QString(), QStringLiteral("records-note"));
  column->addWidget(note_);
  exportProgress_ = new QProgressBar;
  exportProgress_->setObjectName(QStringLiteral("records-export-progress"));
  // The controller's progress value is set on this scale as it comes, without conversion.
  exportProgress_->setRange(0, 100);
  exportProgress_->setTextVisible(false);
  exportProgress_->setMaximumHeight(4);
  column->addWidget(exportProgress_);
  exportMessage_ = paragraphLabel(QString(), QStringLiteral("records-export-message"));
  column->addWidget(exportMessage_);
  return recordsCard(content);
}

// Builds the frame only: showRows() puts the figures into summaryEntries_ when it knows their
// labels.
QWidget* RecordsScreen::buildSummaryCard() {
  auto* content = new QWidget;
  auto* column = columnOf(content, 12);
  column->addWidget(new SectionHeading(QStringLiteral("Filtered report summary")));
  summaryEntries_ = new QVBoxLayout;
  summaryEntries_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(summaryEntries_);
  summaryNote_ = paragraphLabel(QString(), QStringLiteral("records-summary-note"));
  applyTextStyle(summaryNote_, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  column->addWidget(summaryNote_);
  summary_ = recordsCard(content);
  summary_->setObjectName(QStringLiteral("records-summary"));
  return summary_;
}

QWidget* RecordsScreen::buildTableCard() {
  auto* content = new QWidget;
  auto* column = columnOf(content, 12);
  // The table itself is missing here because its columns depend on the view; showRows() makes it
  // and places it in this slot.
  tableSlot_ = new QVBoxLayout;
  tableSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(tableSlot_);
  empty_ = paragraphLabel(kNoMatchingRecords, QStringLiteral("records-empty"));
  column->addWidget(empty_);

  // On a narrow page the line wraps; it never widens the page.
  pager_ = new WrappingLabel;
  pager_->setObjectName(QStringLiteral("records-pager"));
  previous_ =
      makeButton(QStringLiteral("Previous"), ButtonKind::text, {.objectName = QStringLiteral("records-previous")});
  next_ = makeButton(QStringLiteral("Next"), ButtonKind::text, {.objectName = QStringLiteral("records-next")});
  for (QPushButton* turn : {previous_, next_}) turn->installEventFilter(wholeLabels_);
  connect(previous_, &QPushButton::clicked, controller_, &RecordsController::previousPage);
  connect(next_, &QPushButton::clicked, controller_, &RecordsController::nextPage);
  auto* pagerRow = new QHBoxLayout;
  pagerRow->addWidget(pager_, 1);
  pagerRow->addWidget(previous_);
  pagerRow->addWidget(next_);
  column->addLayout(pagerRow);
  return recordsCard(content);
}

void RecordsScreen::updateRoute(const RouteMatch& match) {
  // A route of another page yields no parameters, so the screen keeps its state while the user
  // moves elsewhere.
  if (const std::optional<RecordsParameters> parameters = recordsParametersOf(match)) {
    controller_->updateParameters(*parameters);
  }
}

void RecordsScreen::refresh() {
  // A reload after a write keeps the shown records and the adjustment draft.
  const FollowedState<SnapshotPtr> state = followState(scope_.dashboardProvider().value(), shown_);
  if (state.fresh) {
    // Stored before it is handed on: showSnapshot() emits changed, and the handlers that run
    // inside that call already read shown_.
    shown_ = *state.fresh;
    if (form_) form_->showSnapshot(shown_);
    controller_->showSnapshot(shown_);
  }
  failure_->setVisible(state.failed);
  loading_->setVisible(state.waiting);
  // The detail card and the body share this condition and differ only in showsDetail(), so at most
  // one of them is visible, and neither is during a wait or after a failure.
  const bool showing = !state.failed && !state.waiting && shown_ != nullptr;
  if (detail_) detail_->setVisible(showing && controller_->showsDetail());
  body_->setVisible(showing && !controller_->showsDetail());
}

void RecordsScreen::showHeader() {
  // The subtitle serves as the key: switching the report from sales to stock changes it and makes
  // a new header, while sales to purchases keeps the old one.
  if (header_ && headerSubtitle_ == controller_->subtitle()) return;
  headerSubtitle_ = controller_->subtitle();
  if (header_) {
    // The action button outlives the header it sat in.
    if (toggle_) toggle_->setParent(nullptr);
    headerSlot_->removeWidget(header_);
    header_->deleteLater();
  }
  // The toggle is handed to the new header; on desktop it is null and the header has no action.
  header_ = new ApplicationPageHeader(controller_->title(), headerSubtitle_, toggle_);
  headerSlot_->addWidget(header_);
}

void RecordsScreen::showForm() {
  const bool stock = controller_->view() == RecordView::stock;
  // Made on the first visit to the stock view and only hidden afterwards, so a draft survives a
  // look at another view. The batch is read from the parameters at this moment only.
  if (stock && !form_) {
    form_ = new StockAdjustmentForm(scope_, controller_->parameters().batchId);
    (mobile_ ? mobileFormSlot_ : desktopFormSlot_)->addWidget(form_);
    // refresh() passes on fresh snapshots only, so a form made after loading has to be given the
    // current one here.
    if (shown_) form_->showSnapshot(shown_);
  }
  // On desktop the stock view is enough; on mobile the toggle must be open as well.
  if (form_) form_->setVisible(stock && (!mobile_ || controller_->adjustmentOpen()));
  if (toggle_) {
    toggle_->setVisible(stock);
    toggle_->setText(controller_->adjustmentOpen() ? QStringLiteral("Hide adjustment form")
                                                   : QStringLiteral("Adjust batch stock"));
  }
}

void RecordsScreen::showState() {
  showHeader();
  showForm();
  const RecordView view = controller_->view();
  if (reportType_) {
    // Setting the index from the controller's state must not look like a choice by the user, so
    // the box stays silent meanwhile; the two boxes below do the same.
    const QSignalBlocker quiet(reportType_);
    reportType_->setCurrentIndex(static_cast<int>(allRecordViews().indexOf(view)));
  }
  keepText(search_, controller_->search());
  statusRow_->setVisible(view == RecordView::stock);
  {
    const QSignalBlocker quiet(status_);
    const std::optional<InventoryStatus>& chosen = controller_->statusFilter();
    // Undoes the shift of the handler: lowStock at 3 selects entry 4, and no status selects entry
    // 0.
    status_->setCurrentIndex(chosen ? static_cast<int>(statuses().indexOf(*chosen)) + 1 : 0);
  }
  expiryRow_->setVisible(view == RecordView::alerts);
  {
    const QSignalBlocker quiet(expiry_);
    expiry_->setCurrentIndex(static_cast<int>(controller_->expiryFilter()));
  }
  chips_->setVisible(controller_->periodApplies());
  // All dates wins over the stored period, which stays in place behind it. Setting this on each
  // change also takes back the "Custom" chip when the picker was dismissed.
  chips_->setSelected(controller_->allDates() ? 0 : static_cast<int>(chipPeriods().indexOf(controller_->period())) + 1);
  count_->setText(controller_->countLine());
  export_->setEnabled(!controller_->exporting());
  QString note;
  if (view == RecordView::stock) {
    note = QStringLiteral(
        "Use the adjustment form below to correct counted stock. Every correction is kept with its "
        "reason.");
  } else if (view == RecordView::transactions) {
    note = QStringLiteral("Stock movements. Unconfirmed rows are shown but not counted in stock.");
  }
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  exportProgress_->setVisible(controller_->exporting());
  exportProgress_->setValue(controller_->exportProgress().value_or(0));
  // Compared before the text is replaced, because changed also fires for export progress and would
  // repeat the announcement. exportCsv() empties the message first, so a second "Report saved."
  // counts as new again.
  const bool newMessage = exportMessage_->text() != controller_->exportMessage();
  exportMessage_->setText(controller_->exportMessage());
  exportMessage_->setVisible(!controller_->exportMessage().isEmpty());
  if (newMessage) announce(exportMessage_);
  showDetail();
  // Comes last, since showDetail() may just have made a card whose visibility is set there. A
  // fresh snapshot can bring control back into this method through changed; that ends because
  // showSnapshot() ignores the snapshot it already holds.
  refresh();
}

// Makes the control for one cell, where row counts within the shown page. The first two columns
// get wrapping labels of fixed width and the Details column gets the row's actions; the others get
// no control and have only the model's text.
QWidget* RecordsScreen::cell(int row, int column) {
  RecordsPageModel* model = controller_->pageModel();
  if (column == 0 || column == 1) {
    auto* text = new WrappingLabel(model->index(row, column).data().toString());
    text->setFixedWidth(column == 0 ? kFirstCellWidth : kSecondCellWidth);
    return text;
  }
  // The Details column is the last one, and only where the view has it; otherwise the last column
  // is ordinary data.
  if (!controller_->hasDetailsColumn() || column != model->columnCount() - 1) return nullptr;
  const QList<RecordAction> actions = controller_->rowActions(model->recordAt(row));
  auto* cell = new QWidget;
  auto* line = new QHBoxLayout(cell);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  for (const RecordAction& action : actions) {
    if (!action.location) {
      auto* text = new QLabel(action.label);
      applyTextStyle(text, {.size = 12, .color = QColor::fromRgba(colors::muted)});
      line->addWidget(text);
      continue;
    }
    auto* link = makeButton(action.label, ButtonKind::text);
    link->installEventFilter(wholeLabels_);
    link->setProperty(kLinkLocation, *action.location);
    // The location is read at the moment of the click, so refill() can point the button elsewhere
    // without a new connection.
    connect(link, &QPushButton::clicked, controller_,
            [this, link] { controller_->go(link->property(kLinkLocation).toString()); });
    line->addWidget(link);
  }
  // The stretch counts as an item of the layout, which refill() allows for when it compares sizes.
  line->addStretch();
  return cell;
}

// Tries to let an existing control serve another row and returns whether it could. The actions are
// all compared before the first one is written, so a refused Details control is left unchanged.
bool RecordsScreen::refill(QWidget* control, int row, int column) {
  RecordsPageModel* model = controller_->pageModel();
  if (column == 0 || column == 1) {
    auto* text = qobject_cast<QLabel*>(control);
    if (text) text->setText(model->index(row, column).data().toString());
    return text != nullptr;
  }
  // Another row's actions fit when they are the same, but where they lead.
  const QList<RecordAction> actions = controller_->rowActions(model->recordAt(row));
  const QLayout* line = control->layout();
  // One item more than the actions, for the stretch: two actions need three items. A control made
  // for a row with a single action has two and is refused.
  if (!line || line->count() != actions.size() + 1) return false;
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const RecordAction& action = actions.at(i);
    QWidget* part = line->itemAt(static_cast<int>(i))->widget();
    auto* link = qobject_cast<QPushButton*>(part);
    // A link can only stand for a link and plain text for plain text. Past this test a part that
    // is no button is a label, since cell() makes just these two, and the cast below relies on
    // that.
    if (action.location.has_value() != (link != nullptr)) return false;
    const QString shown = link ? link->text() : qobject_cast<QLabel*>(part)->text();
    if (shown != action.label) return false;
  }
  // Reached only when kinds and labels all match, so nothing but the targets is left to change.
  for (qsizetype i = 0; i < actions.size(); ++i) {
    if (!actions.at(i).location) continue;
    line->itemAt(static_cast<int>(i))->widget()->setProperty(kLinkLocation, *actions.at(i).location);
  }
  return true;
}

void RecordsScreen::showRows() {
  RecordsPageModel* model = controller_->pageModel();
  const QStringList titles = model->titles();
  // Turning a page or searching keeps the columns, and with them the table. Other titles, as after
  // a change of view, need a new one; without rows the titles are empty and the table stays
  // hidden.
  if (!table_ || titles != tableTitles_) {
    if (table_) {
      tableSlot_->removeWidget(table_);
      // Deletion waits for the event loop, so the old table is hidden at once to keep it from
      // showing beside the new one.
      table_->hide();
      table_->deleteLater();
    }
    tableTitles_ = titles;
    table_ = new PagedTable(titles, model, [this](int row, int column) { return cell(row, column); },
                            {.minimumWidth = kTableMinimumWidth});
    // Lets the table offer its present controls for the next page's rows before it asks cell() for
    // new ones.
    table_->setRefill([this](QWidget* control, int row, int column) { return refill(control, row, column); });
    table_->setObjectName(QStringLiteral("records-table"));
    tableSlot_->addWidget(table_);
  }
  const bool any = controller_->matchingCount() > 0;
  table_->setVisible(any);
  empty_->setVisible(!any);
  pager_->setText(controller_->pagerText());
  previous_->setEnabled(controller_->canGoBack());
  next_->setEnabled(controller_->canGoOn());
  count_->setText(controller_->countLine());

  const QList<RecordSummary> summaries = controller_->summaries();
  QStringList labels;
  for (const RecordSummary& summary : summaries) labels.append(summary.label);
  // The test for the grid matters on the first call: with no totals both label lists are empty and
  // equal, yet the grid has not been made.
  if (summaryGrid_ && labels == summaryLabels_) {
    // The same figures with other values: their texts change, not their widgets.
    for (qsizetype i = 0; i < summaries.size(); ++i) summaryValues_[i]->setText(summaries[i].value);
    summaryNote_->setText(controller_->summaryNote());
    return;
  }
  if (summaryGrid_) {
    summaryEntries_->removeWidget(summaryGrid_);
    summaryGrid_->deleteLater();
  }
  summaryLabels_ = labels;
  // The old labels go away with their grid, so their pointers must be forgotten here. The list is
  // refilled in the order of the summaries, because the update in place pairs values with labels
  // by index.
  summaryValues_.clear();
  summaryGrid_ = new QWidget;
  // The figures stand side by side while they fit, else wrap.
  auto* grid = new FlowLayout(summaryGrid_, 24, 12);
  for (const RecordSummary& summary : summaries) {
    auto* entry = new QWidget;
    auto* lines = columnOf(entry, 2);
    auto* label = new QLabel(summary.label);
    applyTextStyle(label, {.size = 12, .color = QColor::fromRgba(colors::muted)});
    auto* value = new QLabel(summary.value);
    value->setObjectName(QStringLiteral("records-summary-value"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextStyle(value, {.size = 18, .weight = 700, .color = QColor::fromRgba(colors::ink)});
    lines->addWidget(label);
    lines->addWidget(value);
    summaryValues_.append(value);
    grid->addWidget(entry);
  }
  summaryEntries_->addWidget(summaryGrid_);
  summaryNote_->setText(controller_->summaryNote());
}

void RecordsScreen::showDetail() {
  // Rebuilt only for another snapshot or line.
  const auto key = std::make_pair(controller_->snapshot(), controller_->parameters().lineId);
  // showState() runs for any change, export progress included; without this return the card and
  // its buttons would be made anew each time. The snapshot is part of the key, so a reload does
  // bring a new card.
  if (detail_ && key == detailKey_) return;
  detailKey_ = key;
  if (detail_) {
    detailSlot_->removeWidget(detail_);
    detail_->deleteLater();
    // refresh() tests this pointer, and leaving the detail page returns just below, so it must not
    // keep pointing at the card being deleted.
    detail_ = nullptr;
  }
  if (!controller_->showsDetail()) return;
  auto* content = new QWidget;
  auto* column = columnOf(content, 12);
  const std::optional<TransactionDetails>& found = controller_->detail();
  // Also the case while nothing is loaded; refresh() hides the card then, and the arriving
  // snapshot changes the key and rebuilds it.
  if (!found) {
    column->addWidget(paragraphLabel(kTransactionNotFound, QStringLiteral("records-detail-missing")));
    auto* all = makeButton(QStringLiteral("All transactions"), ButtonKind::text,
                           {.objectName = QStringLiteral("records-all-transactions")});
    connect(all, &QPushButton::clicked, controller_, [this] { controller_->go(QStringLiteral("/transactions")); });
    column->addWidget(all, 0, Qt::AlignLeft);
  } else {
    auto* title = new QLabel(found->reference);
    title->setObjectName(QStringLiteral("records-detail-title"));
    applyTextStyle(title, textStyle(TextRole::titleLarge));
    column->addWidget(title);
    column->addWidget(new StatusBadge(found->statusText, found->confirmed ? StatusTone::positive : StatusTone::warning),
                      0, Qt::AlignLeft);
    for (const auto& [label, value] : found->values) column->addWidget(new MobileValueRow(label, value));
    column->addWidget(paragraphLabel(found->note, QStringLiteral("records-detail-note")));
    // The actions wrap onto another row on a narrow page.
    auto* actionRow = new QWidget;
    auto* actions = new FlowLayout(actionRow, 8, 8);
    auto* medicine = makeButton(QStringLiteral("Medicine details"), ButtonKind::outlined,
                                {.objectName = QStringLiteral("records-detail-medicine")});
    // Worked out now and captured by value: found refers to the controller's own detail, which its
    // next rebuild() replaces while the button may still be there.
    const QString medicineLocation = RecordsController::medicineLink(found->medicineId);
    connect(medicine, &QPushButton::clicked, controller_,
            [this, medicineLocation] { controller_->go(medicineLocation); });
    actions->addWidget(medicine);
    // Movements without a sale get no invoice button, as the link would carry an empty saleId.
    if (found->invoiceSaleId) {
      auto* invoice = makeButton(QStringLiteral("Open invoice"), ButtonKind::filled,
                                 {.objectName = QStringLiteral("records-detail-invoice")});
      const QString invoiceLocation = RecordsController::detailInvoiceLink(*found);
      connect(invoice, &QPushButton::clicked, controller_,
              [this, invoiceLocation] { controller_->go(invoiceLocation); });
      actions->addWidget(invoice);
    }
    auto* history = makeButton(QStringLiteral("Batch movement history"), ButtonKind::text,
                               {.objectName = QStringLiteral("records-detail-history")});
    // This location has a medicine and a batch but no line, so it opens the list of that batch's
    // movements and not another detail page.
    const QString historyLocation = RecordsController::batchHistoryLink(*found);
    connect(history, &QPushButton::clicked, controller_, [this, historyLocation] { controller_->go(historyLocation); });
    actions->addWidget(history);
    column->addWidget(actionRow);
  }
  detail_ = recordsCard(content);
  detail_->setObjectName(QStringLiteral("records-detail"));
  // The card's visibility is left to refresh(), which showState() calls right after this method.
  detailSlot_->addWidget(detail_);
}

}  // namespace carvelo
