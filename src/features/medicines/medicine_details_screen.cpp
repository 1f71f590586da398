/*
 * Draws the desktop details page of a medicine from what the controller holds, and hands clicks
 * back to it. A change reported by the controller leads to rebuild, which puts a newly built page
 * in place of the shown one: the full page when the record is loaded, otherwise a card for
 * loading, failure or a missing medicine. The selected batch and tab live in the controller, so
 * they survive the rebuild. A request for the history scrolls to its card after the page has been
 * built.
 */
#include "features/medicines/medicine_details_screen.h"

#include "app/app_scope.h"
#include "features/medicines/medicine_details_controller.h"
#include "features/medicines/medicine_display.h"
#include "features/medicines/medicine_widgets.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/scroll_into_view.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace carvelo {

namespace {

QWidget* card(QWidget* content) { return new VelCard(content, QMargins(20, 20, 20, 20)); }

// A muted label over a semi-bold value.
QWidget* priceBlock(const QString& label, const QString& value) {
  auto* block = new QWidget;
  QVBoxLayout* lines = columnOf(block, 2);
  lines->addWidget(mutedText(label));
  auto* text = new QLabel(value);
  applyTextStyle(text, {.size = 15, .weight = 600, .color = QColor::fromRgba(colors::ink)});
  lines->addWidget(text);
  return block;
}

}  // namespace

MedicineDetailsScreen::MedicineDetailsScreen(AppScope& scope, const QString& medicineId, std::optional<QString> batchId,
                                             QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      controller_(new MedicineDetailsController(scope, medicineId, std::move(batchId), this)) {
  setObjectName(QStringLiteral("medicine-details-screen"));
  auto* content = new QWidget;
  // rebuild swaps the page inside this column, so the ApplicationPage around it is made once and
  // stays.
  body_ = columnOf(content, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(QStringLiteral("medicine-details-") + medicineId, content));
  connect(controller_, &MedicineDetailsController::changed, this, &MedicineDetailsScreen::rebuild);
  connect(controller_, &MedicineDetailsController::historyRequested, this, [this] {
    // After the frame that shows the movement tab.
    QTimer::singleShot(0, this, &MedicineDetailsScreen::scrollToHistory);
  });
  // The controller filled itself in its own constructor, before the connection above, so the first
  // page has to be built by hand.
  rebuild();
}

void MedicineDetailsScreen::updateRoute(const RouteMatch& match) {
  // Passed on whether or not the route names a batch; the controller compares it with the last
  // route and decides if anything changes.
  controller_->updateRoute(match.query(QStringLiteral("batchId")));
}

void MedicineDetailsScreen::rebuild() {
  // Cleared first because a page may have neither table: the state card has none, and an empty
  // batch list or history gets a text instead.
  batchTable_ = nullptr;
  historyTable_ = nullptr;
  // buildLoaded dereferences the record, so it may run only in the loaded state.
  replaceShown(body_, shown_,
               controller_->state() == MedicineRecordSource::State::loaded ? buildLoaded() : buildStateCard());
}

QWidget* MedicineDetailsScreen::buildStateCard() {
  auto* content = new QWidget;
  QVBoxLayout* lines = columnOf(content, 8);
  switch (controller_->state()) {
    case MedicineRecordSource::State::loading: {
      lines->addWidget(busyIndicator());
      lines->addWidget(new QLabel(QStringLiteral("Loading medicine details\u2026")));
      break;
    }
    case MedicineRecordSource::State::failed: {
      lines->addWidget(sectionTitle(QStringLiteral("Medicine details could not be loaded.")));
      lines->addWidget(new QLabel(QStringLiteral("Business data could not be loaded.")));
      auto* retry =
          makeButton(QStringLiteral("Retry"), ButtonKind::text, {.objectName = QStringLiteral("details-retry")});
      // Goes to the source itself; the card is replaced when the source reports a change and the
      // controller passes it on.
      connect(retry, &QPushButton::clicked, this, [this] { controller_->source().retry(); });
      lines->addWidget(retry, 0, Qt::AlignLeft);
      break;
    }
    // Neither loading nor failed: rebuild sends the loaded state elsewhere, so this card tells
    // that the medicine isn't in the catalog.
    default: {
      lines->addWidget(sectionTitle(QStringLiteral("Medicine not found")));
      lines->addWidget(paragraphLabel(controller_->notFoundText(), QStringLiteral("details-not-found")));
      auto* back = makeButton(QStringLiteral("Back to medicines"), ButtonKind::text,
                              {.objectName = QStringLiteral("details-back")});
      connect(back, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/medicines")); });
      lines->addWidget(back, 0, Qt::AlignLeft);
      break;
    }
  }
  auto* made = card(content);
  made->setObjectName(QStringLiteral("details-state"));
  return made;
}

QWidget* MedicineDetailsScreen::buildLoaded() {
  MedicineDetailsController& details = *controller_;
  const MedicineRecord& record = *details.source().record();
  auto* page = new QWidget;
  QVBoxLayout* rows = columnOf(page, 16);

  auto* actions = new QWidget;
  auto* actionRow = new FlowLayout(actions, 8, 8);
  actionRow->setBottomAligned(true);
  // One entry per action, in the order shown; act is a member pointer, so each button connects
  // straight to its controller method.
  const struct {
    const char* text;
    ButtonKind kind;
    const char* icon;
    void (MedicineDetailsController::*act)();
  } links[] = {{"Edit", ButtonKind::filled, "edit_outlined", &MedicineDetailsController::edit},
               {"Add Batch", ButtonKind::filled, "add", &MedicineDetailsController::addBatch},
               {"Analytics", ButtonKind::outlined, "", &MedicineDetailsController::analytics},
               {"Adjust Stock", ButtonKind::outlined, "", &MedicineDetailsController::adjustStock},
               {"View Transactions", ButtonKind::outlined, "", &MedicineDetailsController::viewTransactions}};
  for (const auto& link : links) {
    // The object name comes from the label: Add Batch gives details-add-batch. Changing a label
    // therefore changes the name the button is found by.
    QPushButton* made = makeButton(
        QString::fromLatin1(link.text), link.kind,
        {.objectName = QStringLiteral("details-") + QString::fromLatin1(link.text).toLower().replace(u' ', u'-'),
         .icon = QString::fromLatin1(link.icon)});
    connect(made, &QPushButton::clicked, controller_, link.act);
    actionRow->addWidget(made);
  }
  rows->addWidget(new ApplicationPageHeader(details.title(), details.subtitle(), actions));

  // Facts.
  auto* facts = new QWidget;
  QVBoxLayout* factLines = columnOf(facts, 6);
  const InventoryStatus status = record.details().primaryStatus();
  factLines->addWidget(new StatusBadge(label(status), inventoryStatusColor(status, true)), 0, Qt::AlignLeft);
  QStringList factTexts = details.facts();
  QString notes;
  // Notes are taken out before the other facts are joined into one line. The test relies on facts
  // putting them last with this prefix.
  if (!factTexts.isEmpty() && factTexts.last().startsWith(QStringLiteral("Notes: "))) notes = factTexts.takeLast();
  factLines->addWidget(paragraphLabel(factTexts.join(QStringLiteral("   \u00b7   ")), QStringLiteral("details-facts")));
  if (!notes.isEmpty()) factLines->addWidget(paragraphLabel(notes, QStringLiteral("details-notes")));
  rows->addWidget(facts);

  // Figures.
  QList<VelKpiItem> items;
  const QColor navy = QColor::fromRgba(medicine_colors::navy);
  // Matched to the figures by position: physical, sellable, expired, batch count. With more
  // figures than colours, value(i) gives an invalid colour instead of reading past the end.
  const QList<QColor> valueColors{navy, QColor::fromRgba(medicine_colors::green),
                                  QColor::fromRgba(medicine_colors::red), navy};
  const QList<DetailsFigure> figures = details.figures();
  for (int i = 0; i < figures.size(); ++i) {
    // Only the first figure, physical stock, carries an icon; the others get an empty one.
    items.append({figures[i].label, figures[i].value, figures[i].caption,
                  i == 0 ? lineIcon(QStringLiteral("inventory_outlined"), 22, navy) : QIcon(), navy,
                  valueColors.value(i)});
  }
  rows->addWidget(new ResponsiveKpiGrid(items, 4));

  // Pricing.
  auto* pricing = new QWidget;
  QVBoxLayout* pricingLines = columnOf(pricing, 12);
  pricingLines->addWidget(sectionTitle(QStringLiteral("Pricing")));
  auto* priceRow = new QWidget;
  auto* prices = new FlowLayout(priceRow, 32, 12);
  prices->setBottomAligned(true);
  prices->addWidget(priceBlock(QStringLiteral("MRP"), details.mrpText()));
  prices->addWidget(priceBlock(QStringLiteral("Current selling price"), details.sellingPriceText()));
  prices->addWidget(priceBlock(QStringLiteral("Recorded purchase range"), details.purchaseRangeText()));
  pricingLines->addWidget(priceRow);
  pricingLines->addWidget(new InfoHint(QStringLiteral(
                              "Prices are per unit. Purchase range uses recorded opening costs and confirmed purchases "
                              "through the reference day. Historical prices are not changed by catalog edits.")),
                          0, Qt::AlignLeft);
  rows->addWidget(card(pricing));

  // Batches.
  auto* batchBox = new QWidget;
  QVBoxLayout* batchLines = columnOf(batchBox, 12);
  batchLines->addWidget(sectionTitle(QStringLiteral("Batch Information")));
  if (record.details().batches().isEmpty()) {
    batchLines->addWidget(paragraphLabel(QStringLiteral("No batches recorded. Add a batch to record opening stock.")));
  } else {
    // The model is made once by the controller, while the table is made anew at each rebuild, so
    // the lambda keeps the pointer and not the rows.
    RecordTableModel<MedicineBatch>* model = &details.batches();
    batchTable_ = new PagedTable(
        MedicineDetailsController::kBatchColumns, model,
        [this, model](int row, int column) -> QWidget* {
          const MedicineBatch& batch = model->rowAt(row);
          // Column numbers follow kBatchColumns: 3 is the lifecycle, 8 the history choice. The
          // model has texts for these cells too, so moving a column means changing both places.
          if (column == 3) {
            auto* cell = new QWidget;
            QVBoxLayout* lines = columnOf(cell, 4);
            lines->setContentsMargins(0, 6, 0, 6);
            const InventoryStatus batchStatus = controller_->batchStatus(batch);
            lines->addWidget(new StatusBadge(label(batchStatus), inventoryStatusColor(batchStatus, true)), 0,
                             Qt::AlignLeft);
            lines->addWidget(new QLabel(controller_->batchRemaining(batch)));
            return cell;
          }
          if (column == 8) {
            const bool selected = controller_->selectedBatchId() == batch.id;
            QPushButton* pick =
                makeButton(selected ? QStringLiteral("Selected") : QStringLiteral("Select batch"), ButtonKind::text);
            pick->setObjectName(QStringLiteral("select-batch-") + batch.id);
            // Copied because batch refers to a row of the model, and the click comes later and
            // makes the controller replace those rows.
            const QString id = batch.id;
            connect(pick, &QPushButton::clicked, this, [this, id] { controller_->selectBatch(id); });
            return pick;
          }
          // Null means no widget for the cell; the text of these columns comes from the model.
          return nullptr;
        },
        {.minimumWidth = 1100});
    batchTable_->setObjectName(QStringLiteral("batch-table"));
    batchLines->addWidget(batchTable_);
  }
  rows->addWidget(card(batchBox));

  // The selected id may name no batch of this medicine; the histories then cover all batches, and
  // the notice says so.
  if (details.batchUnknown()) {
    auto* notice = paragraphLabel(details.unknownBatchText(), QStringLiteral("details-unknown-batch"));
    rows->addWidget(card(notice));
  }
  // Kept for scrollToHistory, and set again here because each loaded page gets a new card.
  historyCard_ = buildHistoryCard();
  rows->addWidget(historyCard_);
  rows->addStretch();
  return page;
}

QWidget* MedicineDetailsScreen::buildHistoryCard() {
  MedicineDetailsController& details = *controller_;
  auto* content = new QWidget;
  QVBoxLayout* lines = columnOf(content, 12);
  lines->addWidget(sectionTitle(QStringLiteral("Transactions & stock history")));

  auto* selection = new QHBoxLayout;
  auto* selected = new QLabel(details.selectionText());
  selected->setObjectName(QStringLiteral("details-selection"));
  selection->addWidget(selected);
  // Tests the id and not the batch, so an unknown id can be cleared here as well.
  if (details.selectedBatchId()) {
    QPushButton* all = makeButton(QStringLiteral("Show all batches"), ButtonKind::text,
                                  {.objectName = QStringLiteral("details-show-all")});
    connect(all, &QPushButton::clicked, controller_, &MedicineDetailsController::showAllBatches);
    selection->addWidget(all);
  }
  selection->addStretch();
  lines->addLayout(selection);
  for (const QString& line : details.selectedBatchLines()) lines->addWidget(mutedText(line));

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  const std::pair<const char*, HistoryTab> tabs[] = {{"Stock Movement", HistoryTab::movement},
                                                     {"Purchase History", HistoryTab::purchases},
                                                     {"Sales History", HistoryTab::sales}};
  for (const auto& [text, tab] : tabs) {
    // Named by the number of the tab, details-tab-0 for movement to details-tab-2 for sales, so
    // reordering HistoryTab renames the chips.
    QPushButton* chip =
        makeButton(QString::fromLatin1(text), ButtonKind::chip,
                   {.objectName = QStringLiteral("details-tab-") + QString::number(static_cast<int>(tab))});
    // The chips are made anew with the page, so the mark is set from the controller and not left
    // from the click.
    chip->setChecked(details.tab() == tab);
    // A copy for the lambda, since tab refers to an entry of the local array, which is gone when
    // the click comes.
    const HistoryTab chosen = tab;
    connect(chip, &QPushButton::clicked, this, [this, chosen] { controller_->setTab(chosen); });
    chips->addWidget(chip);
  }
  chips->addStretch();
  lines->addLayout(chips);
  lines->addWidget(new InfoHint(QStringLiteral(
                       "Opening balances are starting inventory, not purchase invoices. Only confirmed movements "
                       "affect balances. Pending / rejected records are excluded from stock and the purchase-price "
                       "range.")),
                   0, Qt::AlignLeft);
  lines->addWidget(new InfoHint(QStringLiteral(
                       "History runs through the reference day, newest first. Balance is medicine-wide, even when "
                       "filtering a batch. References open the original transaction record, confirmed invoice or "
                       "filtered purchase history.")),
                   0, Qt::AlignLeft);

  QAbstractItemModel* model = nullptr;
  PagedTable::Controls controls;
  // Right for purchases and sales; the movement case puts its own columns in place.
  QStringList titles = MedicineDetailsController::kLineColumns;
  // The button shows the reference as the record words it but opens the raw one, which is what the
  // location is built from. The click comes after this call has ended, so its lambda holds copies.
  const auto referenceButton = [this](const QString& reference, bool purchase, std::optional<QString> lineId) {
    const QString shown = controller_->shownReference(reference);
    QPushButton* link = makeButton(shown, ButtonKind::text, {.objectName = QStringLiteral("reference-") + shown});
    connect(link, &QPushButton::clicked, this,
            [this, reference, purchase, lineId] { controller_->openReference(reference, purchase, lineId); });
    return link;
  };
  switch (details.tab()) {
    case HistoryTab::movement: {
      auto* rowsModel = &details.movements();
      model = rowsModel;
      titles = MedicineDetailsController::kMovementColumns;
      // The table may use this after the function has returned, so the model pointer and the
      // button maker are captured by value.
      controls = [rowsModel, referenceButton](int row, int column) -> QWidget* {
        const StockHistoryEntry& entry = rowsModel->rowAt(row);
        // Opening balances and adjustments get no button, so their reference keeps the model's
        // text.
        const bool linked = entry.type == StockHistoryType::purchase || entry.type == StockHistoryType::sale;
        if (column != 5 || !linked || entry.reference.trimmed().isEmpty()) return nullptr;
        // No line id is passed, so a sale leads to its invoice when one matches and otherwise to
        // the sales report; a purchase leads to the purchases report.
        return referenceButton(entry.reference, entry.type == StockHistoryType::purchase, std::nullopt);
      };
      break;
    }
    case HistoryTab::purchases:
    case HistoryTab::sales: {
      const bool purchases = details.tab() == HistoryTab::purchases;
      // The two models are different template types, so both are cast to their common base for the
      // conditional to have one type.
      QAbstractItemModel* lineModel = purchases ? static_cast<QAbstractItemModel*>(&details.purchases())
                                                : static_cast<QAbstractItemModel*>(&details.sales());
      model = lineModel;
      auto* purchaseRows = &details.purchases();
      auto* saleRows = &details.sales();
      controls = [purchases, purchaseRows, saleRows, referenceButton](int row, int column) -> QWidget* {
        const TransactionLine& line = purchases ? static_cast<const TransactionLine&>(purchaseRows->rowAt(row))
                                                : static_cast<const TransactionLine&>(saleRows->rowAt(row));
        if (column == 1 && !line.reference.trimmed().isEmpty()) {
          // With the line's id the button opens this very line under transactions, unlike the
          // movement table, which passes only the reference.
          return referenceButton(line.reference, purchases, line.id);
        }
        if (column == 6) {
          // The last branch stands for rejected, in the tone here and in the text below; a further
          // status would show as rejected too.
          const QRgb tone = line.status == ConfirmationStatus::confirmed ? medicine_colors::green
                            : line.status == ConfirmationStatus::pending ? medicine_colors::amber
                                                                         : medicine_colors::red;
          const QString text = line.status == ConfirmationStatus::confirmed ? QStringLiteral("Confirmed")
                               : line.status == ConfirmationStatus::pending ? QStringLiteral("Pending (excluded)")
                                                                            : QStringLiteral("Rejected (excluded)");
          auto* cell = new QWidget;
          QVBoxLayout* badgeLine = columnOf(cell, 0);
          badgeLine->addWidget(new StatusBadge(text, QColor::fromRgba(tone)), 0, Qt::AlignLeft);
          return cell;
        }
        return nullptr;
      };
      break;
    }
  }
  // An empty model gets a sentence for its tab and no table, which leaves historyTable_ null since
  // rebuild cleared it.
  if (model->rowCount() == 0) {
    lines->addWidget(paragraphLabel(details.emptyHistoryText(), QStringLiteral("details-history-empty")));
  } else {
    historyTable_ = new PagedTable(titles, model, controls, {.buildWhenSeen = true});
    // Purchases and sales share one name, so the name alone doesn't tell which of the two is
    // shown.
    historyTable_->setObjectName(details.tab() == HistoryTab::movement ? QStringLiteral("stock-movement-table")
                                                                       : QStringLiteral("history-lines-table"));
    lines->addWidget(historyTable_);
  }
  auto* made = card(content);
  made->setObjectName(QStringLiteral("details-history"));
  return made;
}

void MedicineDetailsScreen::scrollToHistory() { scrollIntoView(historyCard_, 0, 250); }

}  // namespace carvelo
