/*
 * Builds the widgets for picking a medicine and reading its figures once, then refills them from
 * the controller's current state. Choices made in the search field, the lists and the buttons go
 * to the controller as calls; the widgets follow when showPicker or showFigures runs again. The
 * history tables draw their text from three models, while links and status badges are made cell by
 * cell. The KPI grid is the exception to refilling: it is built anew for each set of figures.
 */
#include "features/analytics/medicine_analytics_view.h"

#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "features/analytics/analytics_chart_data.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/analytics_donut.h"
#include "features/analytics/analytics_trend_chart.h"
#include "features/analytics/batch_timeline.h"
#include "features/analytics/medicine_analytics_rules.h"
#include "features/analytics/medicine_history_models.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/responsive_panels.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {
namespace {

// Shared by every card of the view, so that their contents line up.
const QMargins kViewPadding(16, 16, 16, 16);

}  // namespace

void MedicineCandidatesModel::setCandidates(SnapshotPtr snapshot, QList<qsizetype> positions) {
  // Both members change inside one reset, so an attached view drops its old indexes and never
  // reads new positions against the old snapshot.
  beginResetModel();
  snapshot_ = std::move(snapshot);
  positions_ = std::move(positions);
  endResetModel();
}

int MedicineCandidatesModel::rowOf(const QString& medicineId) const {
  // The result is a row of the offered list, not a position in the catalogue: with positions {4,
  // 9}, the medicine at position 9 is in row 1. The scan is linear, and -1 means that the medicine
  // is not on offer.
  if (!snapshot_) return -1;
  for (int row = 0; row < positions_.size(); ++row) {
    if (snapshot_->medicines()[positions_.at(row)].id == medicineId) return row;
  }
  return -1;
}

int MedicineCandidatesModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

QVariant MedicineCandidatesModel::data(const QModelIndex& index, int role) const {
  // The row leads to a position and the position to a record in the snapshot, so both the row and
  // the snapshot have to be there before the lookup below.
  if (!index.isValid() || index.row() >= positions_.size() || !snapshot_) return {};
  const Medicine& medicine = snapshot_->medicines()[positions_.at(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // The line break sets the name on a line of its own; the three other facts share the second
      // line.
      return medicine.name + QLatin1Char('\n') + medicine.generic + kBullet + medicine.manufacturer + kBullet +
             medicine.category;
    // Assistive tools get the name alone instead of the two-line text.
    case Qt::AccessibleTextRole:
      return medicine.name;
    case kMedicineIdRole:
      return medicine.id;
    default:
      return {};
  }
}

// The models are made in the initializer list because buildPicker and buildTables hand them to
// widgets. The body then stacks the picker, the notice for a missing medicine and the parts, and
// fills them at the end.
MedicineAnalyticsView::MedicineAnalyticsView(AnalyticsController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      candidates_(new MedicineCandidatesModel(this)),
      movements_(new MovementHistoryModel(this)),
      sales_(new LineHistoryModel(this)),
      purchases_(new LineHistoryModel(this)) {
  setObjectName(QStringLiteral("medicine-analytics-view"));
  // A click on a bare area of the view moves the focus here, and so out of the search field, while
  // the Tab key still passes the view by.
  setFocusPolicy(Qt::ClickFocus);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(16);
  layout_->addWidget(buildPicker());

  noMedicine_ = paragraphLabel(QString(), QStringLiteral("medicine-unavailable"));
  noMedicineCard_ = new VelCard(noMedicine_, kViewPadding);
  layout_->addWidget(noMedicineCard_);

  // One holder for all that depends on a chosen medicine, so that showFigures can hide and show it
  // in one step.
  parts_ = new QWidget;
  partsLayout_ = new QVBoxLayout(parts_);
  partsLayout_->setContentsMargins(0, 0, 0, 0);
  partsLayout_->setSpacing(16);
  // The details have to be the first entry: showKpis inserts its grid at index 1, directly below
  // them.
  partsLayout_->addWidget(buildDetails());

  batchDonut_ = new AnalyticsDonut(QStringLiteral("Batch stock \u2022 physical units"), {}, {});
  timelineAsOf_ = mutedLine(QString());
  timelineModel_ = new BatchTimelineModel(this);
  timelineView_ = new BatchTimelineView(timelineModel_);
  timelineView_->setObjectName(QStringLiteral("timeline-lines"));
  timelineView_->setAccessibleName(QStringLiteral("Manufacture & expiry timeline"));
  timelineEmpty_ = paragraphLabel(QStringLiteral("No batches for this medicine."), QStringLiteral("timeline-empty"));
  auto* timelineContent = stackOf({new SectionHeading(QStringLiteral("Manufacture & expiry timeline")), timelineAsOf_,
                                   timelineEmpty_, timelineView_},
                                  10);
  // The cast relies on stackOf laying out its children with a QVBoxLayout. The stretch gathers
  // spare height below the rows instead of spreading it between them.
  static_cast<QVBoxLayout*>(timelineContent->layout())->addStretch(1);
  timeline_ = new VelCard(timelineContent, kViewPadding);
  timeline_->setObjectName(QStringLiteral("medicine-timeline"));
  partsLayout_->addWidget(new ResponsivePanels(batchDonut_, timeline_, analyticsHalves()));

  units_ = new AnalyticsTrendChart(QStringLiteral("Medicine units sold"), {}, {}, false, false);
  revenue_ = new AnalyticsTrendChart(QStringLiteral("Medicine revenue"), {}, {}, true, true);
  partsLayout_->addWidget(new ResponsivePanels(units_, revenue_, analyticsHalves()));

  // These three labels start empty and get their texts in showPricing.
  currentPrice_ = paragraphLabel(QString(), QStringLiteral("pricing-current"));
  saleRange_ = paragraphLabel(QString(), QStringLiteral("pricing-sales"));
  purchaseRange_ = paragraphLabel(QString(), QStringLiteral("pricing-purchases"));
  auto* hint =
      new InfoHint(QStringLiteral("Ranges follow the reporting period and batch filter. No MRP or profit is "
                                  "inferred. Stock valuation is RETAIL, not acquisition cost."));
  pricing_ = new VelCard(
      stackOf({new SectionHeading(QStringLiteral("Pricing analysis")), currentPrice_, saleRange_, purchaseRange_, hint},
              8),
      kViewPadding);
  pricing_->setObjectName(QStringLiteral("medicine-pricing"));
  partsLayout_->addWidget(pricing_);
  partsLayout_->addWidget(buildTables());
  layout_->addWidget(parts_);

  // These calls come last because they write to widgets created above, among them the tables from
  // buildTables.
  showPicker();
  showFigures();
}

QWidget* MedicineAnalyticsView::buildPicker() {
  // The controller holds the search text: edits are passed on to it, and showPicker brings its
  // text back into the field.
  search_ = new VelSearchField([this](const QString& text) { controller_.setSearchText(text); }, false,
                               QStringLiteral("Name, generic, manufacturer or category"));
  search_->setObjectName(QStringLiteral("medicine-search"));
  search_->setAccessibleName(QStringLiteral("Search medicines"));
  // The clear button is a child of its own: trailing actions misplace it
  // under the theme's padded frame.
  clear_ = new QToolButton(search_);
  clear_->setObjectName(QStringLiteral("medicine-search-clear"));
  clear_->setIcon(lineIcon(QStringLiteral("close"), 16, QColor::fromRgba(colors::muted)));
  clear_->setToolTip(QStringLiteral("Clear search"));
  clear_->setAccessibleName(QStringLiteral("Clear search"));
  clear_->setCursor(Qt::PointingHandCursor);
  clear_->setFixedSize(28, 28);
  // showPicker reveals the button as soon as there is search text to clear.
  clear_->hide();
  connect(clear_, &QToolButton::clicked, this, [this] {
    // The field is emptied and focused before the controller hears of it, so the next search can
    // be typed at once.
    search_->clear();
    search_->setFocus(Qt::OtherFocusReason);
    controller_.clearSearch();
  });
  const QMargins margins = search_->textMargins();
  // Reserves 32 pixels at the right for the clear button, so that long text does not run beneath
  // it. The number goes with the button's width of 28 and the offset in eventFilter; change them
  // together.
  search_->setTextMargins(margins.left(), margins.top(), 32, margins.bottom());
  // Without the filter the view would see neither the presses that open the list nor the resizes
  // that place the clear button.
  search_->installEventFilter(this);

  options_ = new QListView;
  options_->setObjectName(QStringLiteral("medicine-options"));
  options_->setModel(candidates_);
  // Lets the list measure one entry and use its size for all, which holds as long as each entry
  // has the same two lines.
  options_->setUniformItemSizes(true);
  options_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  options_->setSelectionMode(QAbstractItemView::SingleSelection);
  options_->setMaximumHeight(280);
  options_->setSpacing(2);
  setStyleRole(options_, StyleRole::optionList);
  // The field gives up the keyboard focus: it goes to the view itself.
  const auto choose = [this](const QModelIndex& index) {
    setFocus(Qt::OtherFocusReason);
    // The id is copied out of the model before the controller is called, so a reset of the
    // candidates during that call cannot change it.
    controller_.chooseMedicine(index.data(MedicineCandidatesModel::kMedicineIdRole).toString());
  };
  // A single click is enough to choose, even where the platform asks for a double click to
  // activate; the activated signal adds the Enter key.
  connect(options_, &QListView::clicked, this, choose);
  connect(options_, &QListView::activated, this, choose);
  noMatch_ = mutedLine(QStringLiteral("No medicines match your search."));
  noMatch_->setObjectName(QStringLiteral("medicine-no-match"));
  auto* card = new VelCard(
      stackOf({captionedField(QStringLiteral("Search medicines"), search_), options_, noMatch_}, 8), kViewPadding);
  card->setObjectName(QStringLiteral("medicine-picker"));
  return card;
}

bool MedicineAnalyticsView::eventFilter(QObject* watched, QEvent* event) {
  // A mouse press opens the list here; gaining the focus does not by itself.
  if (watched == search_ && event->type() == QEvent::MouseButtonPress) controller_.openList();
  if (watched == search_ && event->type() == QEvent::Resize) {
    // No layout manages the button, so it is placed by hand: in a field of 300 by 40 pixels it
    // goes to x = 300 - 28 - 6 = 266 and y = (40 - 28) / 2 = 6.
    clear_->move(search_->width() - clear_->width() - 6, (search_->height() - clear_->height()) / 2);
  }
  // Both events are only observed and go on to the field, which still has to place its cursor and
  // lay out its text.
  return QWidget::eventFilter(watched, event);
}

// Brings the search field, the clear button and the candidate list in line with the controller. It
// can be repeated freely, as it reads all it shows from there.
void MedicineAnalyticsView::showPicker() {
  keepText(search_, controller_.searchText());
  clear_->setVisible(!controller_.searchText().isEmpty());
  const bool shown = controller_.listShown();
  if (shown) {
    // Candidates are loaded only while the list is open; a closed list keeps its old rows until
    // the next opening. The load has to come before rowOf, which searches the rows just set.
    candidates_->setCandidates(controller_.page().snapshot, controller_.candidates());
    const int row = controller_.medicineId() ? candidates_->rowOf(*controller_.medicineId()) : -1;
    if (row >= 0) {
      options_->setCurrentIndex(candidates_->index(row));
    } else {
      // No medicine is chosen, or the search has filtered it out; then no entry may look selected.
      options_->clearSelection();
    }
  }
  // An open picker shows either the list or the notice that nothing matches, and a closed one
  // shows neither.
  const bool none = shown && controller_.candidates().isEmpty();
  options_->setVisible(shown && !none);
  noMatch_->setVisible(shown && none);
}

// Creates the details card with empty labels and an empty batch selector; showDetails fills them
// for each medicine.
QWidget* MedicineAnalyticsView::buildDetails() {
  auto* heading = new SectionHeading(QString());
  // The heading's own label is kept, so that the medicine's name becomes the title of the card.
  name_ = heading->titleLabel();
  name_->setObjectName(QStringLiteral("medicine-name"));
  generic_ = paragraphLabel(QString(), QStringLiteral("medicine-generic"));
  manufacturer_ = paragraphLabel(QString(), QStringLiteral("medicine-manufacturer"));
  category_ = paragraphLabel(QString(), QStringLiteral("medicine-category"));
  auto* details = new QPushButton(QStringLiteral("View Medicine Details"));
  details->setObjectName(QStringLiteral("medicine-details-link"));
  setButtonKind(details, ButtonKind::outlined);
  // The path is asked for at the click, not now, so the button follows whichever medicine is
  // current by then. The transactions button works the same way.
  connect(details, &QPushButton::clicked, this, [this] { controller_.go(controller_.medicineDetailsPath()); });
  auto* transactions = new QPushButton(QStringLiteral("View Transactions"));
  transactions->setObjectName(QStringLiteral("medicine-transactions-link"));
  setButtonKind(transactions, ButtonKind::outlined);
  connect(transactions, &QPushButton::clicked, this, [this] { controller_.go(controller_.transactionsPath()); });
  QWidget* links = rowOf({details, transactions}, 12);
  batch_ = new QComboBox;
  batch_->setAccessibleName(QStringLiteral("Batch"));
  // The activated signal comes from the user's choice only. The clearing and refilling in
  // showDetails therefore does not call chooseBatch, as it would with a signal for every change of
  // index.
  connect(batch_, &QComboBox::activated, this, [this](int index) {
    const QString id = batch_->itemData(index).toString();
    // The "All batches" entry carries an empty id, which becomes nullopt: no batch filter.
    controller_.chooseBatch(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
  });
  QWidget* batchField = captionedField(QStringLiteral("Batch"), batch_);
  batchField->setMaximumWidth(320);
  auto* card = new VelCard(stackOf({heading, generic_, manufacturer_, category_, links, batchField}, 8), kViewPadding);
  card->setObjectName(QStringLiteral("medicine-details"));
  return card;
}

void MedicineAnalyticsView::showDetails(const MedicineAnalytics& figures) {
  const Medicine& medicine = figures.medicine;
  name_->setText(medicine.name);
  generic_->setText(QStringLiteral("Generic: ") + medicine.generic);
  manufacturer_->setText(QStringLiteral("Manufacturer: ") + medicine.manufacturer);
  category_->setText(QStringLiteral("Category: ") + medicine.category);

  // One selector for the view: its entries follow the medicine.
  batch_->clear();
  // The name tells the medicine and the filter: medicine "m1" without a filter gives
  // "batch-filter-m1-null".
  batch_->setObjectName(QStringLiteral("batch-filter-") + medicine.id + QLatin1Char('-') +
                        figures.batchFilter.value_or(QStringLiteral("null")));
  // This entry has to stay first, since index 0 is the fallback for the current choice below.
  batch_->addItem(QStringLiteral("All batches"), QString());
  for (const MedicineBatch& batch : figures.batches) batch_->addItem(batch.batchNumber, batch.id);
  // findData gives -1 if the filtered batch is not among the entries; max turns that into 0, "All
  // batches", where -1 would leave the selector blank.
  batch_->setCurrentIndex(figures.batchFilter ? std::max(0, batch_->findData(*figures.batchFilter)) : 0);
}

// Builds a fresh grid from the figures and puts it in the place of the last one, so no card can
// keep a value of the medicine shown before.
void MedicineAnalyticsView::showKpis(const MedicineAnalytics& figures) {
  const QColor ink = QColor::fromRgba(colors::ink);
  const QColor accent = QColor::fromRgba(colors::secondary);
  const auto item = [&](const QString& label, const QString& caption, const QString& value) {
    return VelKpiItem{label, value, caption, QIcon(), accent, ink};
  };
  auto* kpis = new ResponsiveKpiGrid(
      {item(QStringLiteral("Available stock"), QStringLiteral("Sellable \u2022 fixed as-of date"),
            unitsText(figures.availableStock)),
       item(QStringLiteral("Units sold"), QStringLiteral("Confirmed \u2022 reporting period"),
            unitsText(figures.unitsSold)),
       item(QStringLiteral("Revenue"), QStringLiteral("Confirmed sales \u2022 reporting period"),
            formatMoney(figures.revenueMinor)),
       item(QStringLiteral("Current selling price"), QStringLiteral("Per unit \u2022 current catalog price"),
            formatMoney(figures.medicine.currentSellingPriceMinor)),
       item(QStringLiteral("Stock value \u2022 RETAIL"),
            QStringLiteral("Sellable units \u00d7 current selling price; NOT purchase cost"),
            formatMoney(figures.stockValueMinor)),
       item(QStringLiteral("Nearest expiry"), QStringLiteral("Sellable stock \u2022 fixed as-of date"),
            figures.nearestExpiry ? recordDate(*figures.nearestExpiry) : QStringLiteral("No sellable stock"))},
      3);
  kpis->setObjectName(QStringLiteral("medicine-kpis"));
  if (kpis_) {
    partsLayout_->replaceWidget(kpis_, kpis);
    delete kpis_;
  } else {
    // The first grid goes between the details at index 0 and the panels that the constructor has
    // already added.
    partsLayout_->insertWidget(1, kpis);
  }
  kpis_ = kpis;
}

void MedicineAnalyticsView::showTimeline(const MedicineAnalytics& figures) {
  // The reference date comes from the snapshot, not from the clock, so the same data gives the
  // same timeline on any day.
  const DateTime reference = controller_.page().snapshot->referenceDate();
  timelineAsOf_->setText(QStringLiteral("As of ") + recordDate(reference) +
                         QStringLiteral(" \u2022 all physical batches"));
  timelineModel_->setBatches(figures.selectedBatches, reference);
  // The notice and the lines take turns, so an empty timeline still says why it is empty.
  timelineEmpty_->setVisible(figures.selectedBatches.isEmpty());
  timelineView_->setVisible(!figures.selectedBatches.isEmpty());
}

// The catalogue price is a single current value, while the two ranges may be missing;
// priceRangeText then supplies a sentence in their place.
void MedicineAnalyticsView::showPricing(const MedicineAnalytics& figures) {
  currentPrice_->setText(QStringLiteral("Current catalog selling price: ") +
                         formatMoney(figures.medicine.currentSellingPriceMinor) + QStringLiteral(" / unit"));
  saleRange_->setText(QStringLiteral("Confirmed historical sale range: ") + priceRangeText(figures.salePriceRange));
  purchaseRange_->setText(QStringLiteral("Confirmed historical purchase range: ") +
                          priceRangeText(figures.purchasePriceRange));
}

// Makes the link button for one row. The target comes from the raw reference and line id, which
// the models answer for any column, so column 0 serves; the caption comes from the reference
// column and may be worded differently.
QWidget* MedicineAnalyticsView::referenceCell(const QAbstractItemModel* model, int row) {
  const QModelIndex index = model->index(row, 0);
  const QString reference = index.data(history_roles::kReference).toString();
  const QVariant line = index.data(history_roles::kLineId);
  // A null value means that the row has no transaction line, and the path is then built from the
  // reference alone.
  const std::optional<QString> lineId = line.isNull() ? std::nullopt : std::optional<QString>(line.toString());
  // Both histories show the reference in the same column, as the row names it.
  auto* link = new QPushButton(model->index(row, MovementHistoryModel::reference).data().toString());
  setButtonKind(link, ButtonKind::text);
  link->setObjectName(QStringLiteral("reference-link"));
  // The path is worked out now and captured by value, so a later click does not read the model,
  // whose rows may have changed since the button was made.
  connect(link, &QPushButton::clicked, this,
          [this, path = controller_.referencePath(reference, lineId)] { controller_.go(path); });
  return link;
}

// Builds the card for one history and hands its notice and its table back through `empty` and
// `table`. Both are assigned before the card is put together, because the stack takes the pointers
// from there.
QWidget* MedicineAnalyticsView::historyCard(const QString& title, QWidget* note, QAbstractItemModel* model,
                                            const QStringList& titles, QList<int> figures, QLabel** empty,
                                            PagedTable** table) {
  // Fits both models, which number the reference column alike; status is the last title in each,
  // at column 5 for movements and column 6 for lines.
  const int referenceColumn = 1;
  const int statusColumn = static_cast<int>(titles.size()) - 1;
  *table = new PagedTable(titles, model,
                          [this, model, referenceColumn, statusColumn](int row, int column) -> QWidget* {
                            // These widgets stand in for the model's text in two columns only, the
                            // reference and the status.
                            if (column == referenceColumn) return referenceCell(model, row);
                            const QModelIndex index = model->index(row, column);
                            if (column == statusColumn) {
                              // The model passes the status as an int, and the cast restores the
                              // enumerator. Text and tone then come from the same rule that words
                              // the model's own status cell.
                              const Badge badge = confirmationBadge(
                                  static_cast<ConfirmationStatus>(index.data(history_roles::kStatus).toInt()));
                              return new StatusBadge(badge.text, badge.tone);
                            }
                            // No widget for this column: the cell shows the model's display text.
                            return nullptr;
                          },
                          {.buildWhenSeen = true, .rightAlignedColumns = std::move(figures)});
  *empty = mutedLine(QString());
  return new VelCard(stackOf({stackOf({new SectionHeading(title), note}, 4), *empty, *table}, 10), kViewPadding);
}

QWidget* MedicineAnalyticsView::buildTables() {
  auto* hint = new InfoHint(
      QStringLiteral("Signed unit movements \u2022 reporting period. Unconfirmed movements do not affect stock."));
  // Each call fills the notice and table members that showFigures later switches, so the tables
  // have to be built before the first showFigures.
  auto* movementCard = historyCard(QStringLiteral("Movement history"), hint, movements_, MovementHistoryModel::titles(),
                                   {MovementHistoryModel::units}, &movementsEmpty_, &movementsTable_);
  movementCard->setObjectName(QStringLiteral("medicine-movements"));
  const QString note =
      QStringLiteral("Only confirmed records contribute to totals. Pending / rejected records are excluded.");
  // Right alignment puts the digits of the figures under one another; the movement table has just
  // one such column.
  const QList<int> lineFigures{LineHistoryModel::units, LineHistoryModel::unitPrice, LineHistoryModel::amount};
  auto* salesCard = historyCard(QStringLiteral("Sales history"), mutedLine(note), sales_, LineHistoryModel::titles(),
                                lineFigures, &salesEmpty_, &salesTable_);
  salesCard->setObjectName(QStringLiteral("medicine-sales-history"));
  auto* purchasesCard = historyCard(QStringLiteral("Purchase history"), mutedLine(note), purchases_,
                                    LineHistoryModel::titles(), lineFigures, &purchasesEmpty_, &purchasesTable_);
  purchasesCard->setObjectName(QStringLiteral("medicine-purchase-history"));
  return stackOf({movementCard, salesCard, purchasesCard}, 16);
}

// Refills all parts from the controller's figures, or shows only the notice if there are none.
// Null figures are an ordinary state, such as before a medicine can be shown.
void MedicineAnalyticsView::showFigures() {
  const MedicineAnalytics* figures = controller_.medicineFigures();
  noMedicine_->setText(controller_.noMedicineText());
  noMedicineCard_->setVisible(!figures);
  if (!figures) {
    // The parts keep their old contents while hidden; the next figures overwrite them before they
    // are shown again.
    parts_->hide();
    return;
  }
  // The parts are refilled while hidden: each widget shown inside the
  // visible page would lay the whole page out again. The keyboard focus
  // stays where it was.
  const QPointer<QWidget> focused = QApplication::focusWidget();
  const bool hadFocus = focused && parts_->isAncestorOf(focused);
  parts_->hide();
  showDetails(*figures);
  showKpis(*figures);

  QStringList batchLabels;
  QList<std::int64_t> batchUnits;
  // The two lists run in step: entry i of the labels names the batch whose quantity is entry i of
  // the units.
  for (const MedicineBatch& batch : figures->selectedBatches) {
    batchLabels.append(batch.batchNumber);
    batchUnits.append(batch.quantity);
  }
  batchDonut_->setData(batchLabels, batchUnits);
  showTimeline(*figures);

  // One set of labels serves both charts, as both take their values from the same trend points.
  const QStringList labels = trendLabels(figures->trends);
  units_->setData(labels,
                  {{QStringLiteral("Units sold"),
                    trendValues(figures->trends, [](const ReportPoint& p) { return p.unitsSold; }), std::nullopt}});
  revenue_->setData(labels,
                    {{QStringLiteral("Revenue"),
                      trendValues(figures->trends, [](const ReportPoint& p) { return p.salesMinor; }), std::nullopt}});
  showPricing(*figures);

  // Each model gets the snapshot together with its rows, because it looks up batch names and shown
  // references there.
  const SnapshotPtr& snapshot = controller_.page().snapshot;
  movements_->setMovements(snapshot, figures->movements);
  sales_->setLines(snapshot, figures->sales);
  purchases_->setLines(snapshot, figures->purchases);
  movementsEmpty_->setText(QStringLiteral("No movements in this reporting period."));
  salesEmpty_->setText(QStringLiteral("No records in this reporting period."));
  purchasesEmpty_->setText(QStringLiteral("No records in this reporting period."));
  // For each history either the notice or the table is visible, so an empty table never stands
  // there with only its titles.
  movementsEmpty_->setVisible(figures->movements.isEmpty());
  movementsTable_->setVisible(!figures->movements.isEmpty());
  salesEmpty_->setVisible(figures->sales.isEmpty());
  salesTable_->setVisible(!figures->sales.isEmpty());
  purchasesEmpty_->setVisible(figures->purchases.isEmpty());
  purchasesTable_->setVisible(!figures->purchases.isEmpty());
  // The tables were created with buildWhenSeen, so they are asked for their pages here, while the
  // parts are still hidden.
  for (PagedTable* table : {movementsTable_, salesTable_, purchasesTable_}) table->buildPendingPage();
  parts_->show();
  // The focus goes back only if it was inside the parts, its widget still exists and it is visible
  // again. A link in a table that is now empty and hidden does not get it back.
  if (hadFocus && focused && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
}

}  // namespace carvelo
