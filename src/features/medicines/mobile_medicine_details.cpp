/*
 * Shows one medicine as a single column of widgets and builds that column again whenever the
 * controller reports a change. The controller holds the data, the open tab and the batch page; the
 * widgets here are thrown away and made again from it. rebuild picks the loaded page or a state
 * widget, and buildLoaded ends with buildHistory. Clicks on tabs and pager buttons change the
 * controller, whose changed signal causes the next rebuild, while links move to another location.
 * A widget pointer from before a change must therefore not be kept.
 */
#include "features/medicines/mobile_medicine_details.h"

#include "app/app_scope.h"
#include "app/medicine_paths.h"
#include "features/medicines/batch_sheet_dialog.h"
#include "features/medicines/medicine_display.h"
#include "features/medicines/medicine_widgets.h"
#include "features/medicines/mobile_medicine_details_controller.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/mobile_disclosure_card.h"
#include "ui/design_system/mobile_value_row.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

QWidget* mobileCard(QWidget* content) { return new VelCard(content, QMargins(16, 16, 16, 16)); }

}  // namespace

// The controller is a child of this widget, so button handlers that capture this can reach it for
// as long as the page exists.
MobileMedicineDetails::MobileMedicineDetails(AppScope& scope, const QString& medicineId, std::optional<QString> batchId,
                                             QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      controller_(new MobileMedicineDetailsController(scope, medicineId, std::move(batchId), this)) {
  setObjectName(QStringLiteral("mobile-medicine-details"));
  auto* content = new QWidget;
  // body_ must be set before the first rebuild, because replaceShown adds the built widget to it.
  body_ = columnOf(content, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(QStringLiteral("mobile-details-") + medicineId, content));
  connect(controller_, &MobileMedicineDetailsController::changed, this, &MobileMedicineDetails::rebuild);
  // The controller emitted its first changed signal inside its own constructor, before the
  // connection above existed, so the first build has to be asked for here.
  rebuild();
}

void MobileMedicineDetails::updateRoute(const RouteMatch& match) {
  // The controller ignores an id equal to the one it holds, so arriving at the same route again
  // does not rebuild the page.
  controller_->updateRoute(match.query(QStringLiteral("batchId")));
}

void MobileMedicineDetails::rebuild() {
  // Cleared before the build and not after it: buildHistory runs while the arguments below are
  // evaluated, and sets the pointer again only when there are rows. The old table goes with the
  // old page, so a leftover pointer would dangle.
  historyTable_ = nullptr;
  // The new widget is complete before replaceShown takes the old one away. Only the loaded state
  // may lead to buildLoaded, which dereferences the record without a check.
  replaceShown(body_, shown_,
               controller_->state() == MedicineRecordSource::State::loaded ? buildLoaded() : buildState());
}

QWidget* MobileMedicineDetails::buildState() {
  switch (controller_->state()) {
    case MedicineRecordSource::State::loading: {
      QProgressBar* progress = busyIndicator();
      progress->setObjectName(QStringLiteral("mobile-details-loading"));
      return progress;
    }
    case MedicineRecordSource::State::failed: {
      QPushButton* retry = makeButton(QStringLiteral("Medicine unavailable \u2014 Retry"), ButtonKind::text,
                                      {.objectName = QStringLiteral("mobile-details-retry")});
      // This reloads the whole dashboard snapshot. The source keeps its failed state during a
      // reload that was asked for, so the button stays in view until a result arrives.
      connect(retry, &QPushButton::clicked, this, [this] { controller_->source().retry(); });
      return mobileCard(retry);
    }
    // notFound leaves the switch here and gets the card below; loaded does not arrive, since
    // rebuild sends it to buildLoaded.
    default:
      break;
  }
  auto* content = new QWidget;
  QVBoxLayout* lines = columnOf(content, 8);
  lines->addWidget(paragraphLabel(QStringLiteral("Medicine not found."), QStringLiteral("mobile-details-not-found")));
  QPushButton* back = makeButton(QStringLiteral("Return to medicines"), ButtonKind::text,
                                 {.objectName = QStringLiteral("mobile-details-back")});
  connect(back, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/medicines")); });
  lines->addWidget(back, 0, Qt::AlignLeft);
  return mobileCard(content);
}

QWidget* MobileMedicineDetails::buildLoaded() {
  MobileMedicineDetailsController& details = *controller_;
  const MedicineRecord& record = *details.source().record();
  // The handlers below capture id by value, which copies the string, so they do not depend on this
  // reference after the function returns.
  const QString& id = details.source().medicineId();
  auto* page = new QWidget;
  QVBoxLayout* rows = columnOf(page, 16);

  rows->addWidget(new ApplicationPageHeader(details.title(), details.subtitle()));
  rows->addWidget(new StatusBadge(details.statusText(), details.statusColor()), 0, Qt::AlignLeft);
  auto* actionRow = new QWidget;
  auto* actions = new FlowLayout(actionRow, 8, 8);
  actions->setBottomAligned(true);
  QPushButton* edit =
      makeButton(QStringLiteral("Edit"), ButtonKind::filled,
                 {.objectName = QStringLiteral("mobile-details-edit"), .icon = QStringLiteral("edit_outlined")});
  connect(edit, &QPushButton::clicked, this, [this, id] { controller_->go(medicineEditPath(id)); });
  QPushButton* add =
      makeButton(QStringLiteral("Add batch"), ButtonKind::filled,
                 {.objectName = QStringLiteral("mobile-details-add-batch"), .icon = QStringLiteral("add")});
  connect(add, &QPushButton::clicked, this, [this, id] { controller_->go(medicineAddBatchPath(id)); });
  QPushButton* analytics = makeButton(QStringLiteral("Analytics"), ButtonKind::outlined,
                                      {.objectName = QStringLiteral("mobile-details-analytics")});
  connect(analytics, &QPushButton::clicked, this, [this] { controller_->go(controller_->analyticsLocation()); });
  for (QPushButton* action : {edit, add, analytics}) actions->addWidget(action);
  rows->addWidget(actionRow);

  QList<VelKpiItem> items;
  const QColor navy = QColor::fromRgba(medicine_colors::navy);
  // Each figure is a title, a value and a caption in that order, such as Sellable, 40, Expiry day
  // inclusive. The entries are indexed without a length check, so figures() must keep three
  // strings in every one.
  for (const QStringList& figure : details.figures())
    items.append({figure[0], figure[1], figure[2], QIcon(), navy, navy});
  rows->addWidget(new ResponsiveKpiGrid(items, 3));

  auto* pricing = new QWidget;
  QVBoxLayout* pricingLines = columnOf(pricing, 8);
  for (const auto& [label, value] : details.pricingRows()) pricingLines->addWidget(new MobileValueRow(label, value));
  // Empty notes add no blank line to the card.
  if (!record.medicine().notes.isEmpty()) pricingLines->addWidget(paragraphLabel(record.medicine().notes));
  pricingLines->addWidget(
      paragraphLabel(QStringLiteral("Catalog edits never change historical confirmed line prices.")));
  rows->addWidget(new MobileDisclosureCard(QStringLiteral("Pricing & catalog information"), pricing));

  // An unknown batch id does not block the page. The batch cards below come from batchPage, which
  // takes no account of the selection, so they appear as usual under this notice.
  if (details.batchUnknown()) {
    rows->addWidget(
        mobileCard(paragraphLabel(QStringLiteral("The selected batch was not found for this medicine. Showing all "
                                                 "batches."),
                                  QStringLiteral("mobile-details-unknown-batch"))));
  }
  if (const MedicineBatch* selected = details.selectedBatch()) {
    // The click handler captures this copy by value, so it needs neither the pointer nor the
    // record behind it once the function has returned.
    const MedicineBatch batch = *selected;
    auto* content = new QWidget;
    QVBoxLayout* lines = columnOf(content, 8);
    lines->addWidget(new SectionHeading(QStringLiteral("Selected batch"), QStringLiteral("Show all batches"),
                                        [this] { controller_->filterBatch(std::nullopt); }));
    lines->addWidget(new MobileValueRow(QStringLiteral("Batch"), batch.batchNumber));
    lines->addWidget(new MobileValueRow(QStringLiteral("Manufactured"), recordDate(batch.manufacturedAt)));
    lines->addWidget(new MobileValueRow(QStringLiteral("Expiry"), recordDate(batch.expiresAt)));
    QPushButton* open = makeButton(QStringLiteral("Open batch details"), ButtonKind::outlined,
                                   {.objectName = QStringLiteral("mobile-details-open-selected")});
    connect(open, &QPushButton::clicked, this, [this, batch] { openBatch(batch); });
    lines->addWidget(open, 0, Qt::AlignLeft);
    rows->addWidget(mobileCard(content));
  }

  rows->addWidget(new SectionHeading(QStringLiteral("Batches"), QStringLiteral("Add batch"),
                                     [this, id] { controller_->go(medicineAddBatchPath(id)); }));
  // Tests the whole list and not the current page, so the notice stands only for a medicine that
  // has no batches at all.
  if (record.details().batches().isEmpty()) {
    rows->addWidget(
        mobileCard(paragraphLabel(QStringLiteral("No batches recorded. Add a batch to record opening stock."))));
  }
  // Only one page of batches gets cards, which limits the widgets made on each rebuild. With a
  // page size of 20, 45 batches give 20, 20 and then 5 cards.
  for (const MedicineBatch& batch : details.batchPage()) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("batch-card-") + batch.id);
    QVBoxLayout* lines = columnOf(content, 8);
    auto* number = new QLabel(batch.batchNumber);
    applyTextStyle(number, textStyle(TextRole::titleMedium));
    lines->addWidget(number);
    lines->addWidget(new QLabel(details.batchStatusText(batch)));
    lines->addWidget(new MobileValueRow(QStringLiteral("Physical / sellable"), details.physicalSellableText(batch)));
    lines->addWidget(new MobileValueRow(QStringLiteral("Expiry"), recordDate(batch.expiresAt)));
    QPushButton* open = makeButton(QStringLiteral("Batch details & movements"), ButtonKind::outlined);
    // batch refers into the temporary list returned by batchPage, which is gone after the loop, so
    // the handler must capture it by value.
    connect(open, &QPushButton::clicked, this, [this, batch] { openBatch(batch); });
    lines->addWidget(open, 0, Qt::AlignLeft);
    rows->addWidget(mobileCard(content));
  }
  // The pager is left out when all batches fit on one page. A click that turns the page rebuilds
  // everything, so the enabled states are worked out afresh and need no update here.
  if (details.hasBatchPages()) {
    auto* pager = new QHBoxLayout;
    QPushButton* previous = makeButton(QStringLiteral("Previous batches"), ButtonKind::outlined,
                                       {.objectName = QStringLiteral("mobile-details-previous-batches")});
    previous->setEnabled(details.canShowPreviousBatches());
    connect(previous, &QPushButton::clicked, controller_, &MobileMedicineDetailsController::previousBatches);
    QPushButton* next = makeButton(QStringLiteral("Next batches"), ButtonKind::outlined,
                                   {.objectName = QStringLiteral("mobile-details-next-batches")});
    next->setEnabled(details.canShowNextBatches());
    connect(next, &QPushButton::clicked, controller_, &MobileMedicineDetailsController::nextBatches);
    pager->addWidget(previous);
    pager->addWidget(next);
    pager->addStretch();
    rows->addLayout(pager);
  }
  rows->addWidget(buildHistory());
  rows->addStretch();
  return page;
}

// Needs a record, as buildLoaded does. The controller fills the model of the open tab before it
// emits changed, so the row count read below already belongs to the current tab and batch.
QWidget* MobileMedicineDetails::buildHistory() {
  MobileMedicineDetailsController& details = *controller_;
  const MedicineRecord& record = *details.source().record();
  auto* content = new QWidget;
  QVBoxLayout* lines = columnOf(content, 12);
  lines->addWidget(new SectionHeading(QStringLiteral("Medicine history")));

  auto* filter = new QComboBox;
  filter->setObjectName(QStringLiteral("mobile-details-batch-filter"));
  filter->view()->setTextElideMode(Qt::ElideRight);
  // Keeps the combo box from growing to the width of its longest batch number, which could push a
  // narrow page wider.
  filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Index 0 carries an empty id, which the handler below turns back into no filter. The batches
  // follow from index 1 in the record's order.
  filter->addItem(QStringLiteral("All batches"), QString());
  for (const MedicineBatch& batch : record.details().batches()) filter->addItem(batch.batchNumber, batch.id);
  const MedicineBatch* selected = details.selectedBatch();
  // The lookup goes by id, so two batches with the same number stay apart. Without a selected
  // batch the filter stands at index 0.
  filter->setCurrentIndex(selected ? filter->findData(selected->id) : 0);
  // activated fires only for a choice made by the user, so setting the index above cannot start a
  // navigation.
  connect(filter, &QComboBox::activated, this, [this, filter](int index) {
    const QString batchId = filter->itemData(index).toString();
    controller_->filterBatch(batchId.isEmpty() ? std::nullopt : std::optional<QString>(batchId));
  });
  lines->addWidget(captionedField(QStringLiteral("Batch filter"), filter));
  if (details.batchUnknown()) {
    lines->addWidget(paragraphLabel(QStringLiteral("Requested batch was not found for this medicine."),
                                    QStringLiteral("mobile-details-requested-missing")));
  }

  auto* chips = new QHBoxLayout;
  const QStringList tabs{QStringLiteral("Stock"), QStringLiteral("Purchases"), QStringLiteral("Sales")};
  // The position in this list is the tab number used by the controller: 0 for stock, 1 for
  // purchases, 2 for sales. Changing the order here means changing fillHistory and setTab's users
  // too.
  for (int i = 0; i < tabs.size(); ++i) {
    QPushButton* chip = makeButton(tabs[i], ButtonKind::chip,
                                   {.objectName = QStringLiteral("mobile-details-tab-") + QString::number(i)});
    chip->setChecked(details.tab() == i);
    connect(chip, &QPushButton::clicked, this, [this, i] { controller_->setTab(i); });
    chips->addWidget(chip);
  }
  chips->addStretch();
  lines->addLayout(chips);

  QAbstractItemModel* model = nullptr;
  PagedTable::Controls controls;
  QStringList titles = MobileMedicineDetailsController::kLineColumns;
  // Makes the link for a reference cell. The label is the shortened or displayed form from
  // shownReference, but the click passes on the stored text, because the lookup in
  // referenceLocation works with that.
  const auto reference = [this](const QString& text, bool purchase, std::optional<QString> lineId) -> QWidget* {
    QPushButton* link = makeButton(controller_->shownReference(text), ButtonKind::text);
    connect(link, &QPushButton::clicked, this, [this, text, purchase, lineId] {
      controller_->go(controller_->referenceLocation(text, purchase, lineId));
    });
    return link;
  };
  if (details.tab() == 0) {
    lines->addWidget(new InfoHint(QStringLiteral("Confirmed movements and opening stock. Running balance is "
                                                 "medicine-wide, including when a batch is filtered.")),
                     0, Qt::AlignLeft);
    auto* stock = &details.stock();
    model = stock;
    titles = MobileMedicineDetailsController::kStockColumns;
    // The table can call this after the function has returned, so it captures the model pointer
    // and a copy of reference, and no local by reference. The stock model is a child of the
    // controller and outlives a rebuild.
    controls = [stock, reference](int row, int column) -> QWidget* {
      const StockHistoryEntry& entry = stock->rowAt(row);
      // Column 4 is the reference, the default case of the controller's stock cell function; the
      // other columns get no widget.
      if (column != 4) return nullptr;
      // Only sales and purchases have a transaction to open, so other entries get no link.
      if (entry.type != StockHistoryType::sale && entry.type != StockHistoryType::purchase) return nullptr;
      return reference(entry.reference, entry.type == StockHistoryType::purchase, std::nullopt);
    };
  } else {
    const bool purchases = details.tab() == 1;
    auto* purchaseRows = &details.purchases();
    auto* saleRows = &details.sales();
    // The two models have different row types, so both are cast to their common base before one
    // can be chosen.
    model = purchases ? static_cast<QAbstractItemModel*>(purchaseRows) : static_cast<QAbstractItemModel*>(saleRows);
    controls = [purchases, purchaseRows, saleRows, reference](int row, int column) -> QWidget* {
      if (column != 1) return nullptr;
      // Both branches are cast to a reference to the shared base, so line refers to the row itself
      // and no copy is cut down to the base part.
      const TransactionLine& line = purchases ? static_cast<const TransactionLine&>(purchaseRows->rowAt(row))
                                              : static_cast<const TransactionLine&>(saleRows->rowAt(row));
      return reference(line.reference, purchases, line.id);
    };
  }
  // With no rows there is no table, and historyTable_ keeps the null that rebuild gave it.
  if (model->rowCount() == 0) {
    lines->addWidget(paragraphLabel(details.emptyHistoryText(), QStringLiteral("mobile-details-history-empty")));
  } else {
    historyTable_ = new PagedTable(titles, model, controls);
    lines->addWidget(historyTable_);
  }
  return mobileCard(content);
}

BatchSheetDialog* MobileMedicineDetails::openBatch(const MedicineBatch& batch) {
  // Both locations are worked out before the sheet opens, so its buttons lead to this batch
  // whatever the page shows by then.
  const QString history = controller_->completeHistoryLocation(batch);
  const QString adjust = controller_->adjustLocation(batch);
  // The pointer turns null if the controller is destroyed while the sheet is open; the callbacks
  // test it and then do nothing.
  QPointer<MobileMedicineDetailsController> controller(controller_);
  return BatchSheetDialog::open(
      this, controller_->batchSheet(batch),
      [controller, history] {
        if (controller) controller->go(history);
      },
      [controller, adjust] {
        if (controller) controller->go(adjust);
      });
}

}  // namespace carvelo
