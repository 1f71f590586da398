/*
 * Builds the inventory page once, then keeps it current by reading state back from the controller
 * and its list. Clicks and typed text only call the controller or the list; workspaceChanged,
 * stateChanged and pageChanged then lead to showWorkspace, showControls and showPage, which update
 * the widgets. A page is built once per list revision, remembered in builtRevision_, and setting
 * that to 0 forces another build. The register form and work area are null until the first
 * snapshot arrives. The constructor must make the cards and controls before it calls the three
 * show methods, since those use them unchecked.
 */
#include "features/medicines/medicine_inventory_screen.h"

#include "app/app_scope.h"
#include "app/medicine_paths.h"
#include "core/formatting/money.h"
#include "core/support/wide_int.h"
#include "features/medicines/inventory_work_area.h"
#include "features/medicines/medicine_display.h"
#include "features/medicines/medicine_form.h"
#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_widgets.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/divider_line.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/scroll_into_view.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/tab_order.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"
#include "ui/design_system/vel_table.h"
#include "ui/design_system/wrapping_label.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {

namespace {

// A label's position is the InventorySort value it stands for, because the combo box index is cast
// to the enum. Reordering one without the other would sort by the wrong field.
const QStringList kSortLabels{QStringLiteral("Name"), QStringLiteral("Sellable stock"),
                              QStringLiteral("Nearest expiry"), QStringLiteral("Selling price")};

// Stacks the parts left-aligned from top to bottom; a part left null is skipped, so the loading
// card passes two and the failure card three.
QWidget* stateCard(QWidget* first, QWidget* second = nullptr, QWidget* third = nullptr) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  for (QWidget* part : {first, second, third}) {
    if (part) column->addWidget(part, 0, Qt::AlignLeft);
  }
  return new VelCard(content, QMargins(20, 20, 20, 20));
}

// The medicine's name, with its generic name and maker beneath where recorded.
QStringList medicineNameLines(const Medicine& medicine) {
  // The name goes in even when it is empty, so the list has one to three entries and first() on it
  // is valid. With a maker but no generic name, the maker becomes the second line.
  QStringList lines{medicine.name};
  for (const QString* text : {&medicine.generic, &medicine.manufacturer}) {
    if (!text->isEmpty()) lines.append(*text);
  }
  return lines;
}

// Puts one label per line into the layout, in the order of medicineNameLines, and nothing else.
// refillMedicineNameBlock counts on that when it matches layout items to lines by index.
QWidget* medicineNameBlock(const Medicine& medicine) {
  auto* block = new QWidget;
  block->setFixedWidth(190);
  auto* lines = new QVBoxLayout(block);
  lines->setContentsMargins(0, 6, 0, 6);
  lines->setSpacing(2);
  const QStringList texts = medicineNameLines(medicine);
  auto* name = new WrappingLabel(texts.first());
  applyTextStyle(name, {.size = 14, .weight = 600, .color = QColor::fromRgba(colors::ink)});
  lines->addWidget(name);
  for (qsizetype i = 1; i < texts.size(); ++i) lines->addWidget(mutedText(texts.at(i), 12));
  return block;
}

// Shows `medicine` in a block made for another row; false when it has
// other lines.
bool refillMedicineNameBlock(QWidget* block, const Medicine& medicine) {
  // Only the number of lines has to match. A medicine with just a maker can take the block of one
  // with just a generic name, as both second lines are styled alike. The count is checked before a
  // label is touched, so a refused block is left as it was.
  const QStringList texts = medicineNameLines(medicine);
  const QLayout* lines = block->layout();
  if (!lines || lines->count() != texts.size()) return false;
  for (int i = 0; i < lines->count(); ++i) static_cast<QLabel*>(lines->itemAt(i)->widget())->setText(texts.at(i));
  return true;
}

// Where a row's actions lead, kept on them: the next page's row may take them.
constexpr const char* kActionsMedicineId = "medicineId";

}  // namespace

// Makes the buttons of one row. View must be added before Edit, because showMedicineActions finds
// them by their positions 0 and 1 in the layout.
QWidget* MedicineInventoryScreen::medicineActions(const QString& medicineId) {
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  auto* view = makeButton(QStringLiteral("View"), ButtonKind::text);
  auto* edit = makeButton(QStringLiteral("Edit"), ButtonKind::text);
  // The id is read from the property at the click instead of being captured, since a captured id
  // would still open the old medicine after the row is given to another. Both buttons are children
  // of `actions`, so the pointer is valid whenever their handlers run.
  const auto shownId = [actions] { return actions->property(kActionsMedicineId).toString(); };
  connect(view, &QPushButton::clicked, this, [this, shownId] { controller_->openDetails(shownId()); });
  connect(edit, &QPushButton::clicked, this, [this, shownId] { controller_->go(medicineEditPath(shownId())); });
  actionRow->addWidget(view);
  actionRow->addWidget(edit);
  actionRow->addStretch();
  showMedicineActions(actions, medicineId);
  return actions;
}

// Moves a row's buttons on to another medicine without new connections. The object names follow
// the id, so id "m1" gives "view-m1" and "edit-m1".
void MedicineInventoryScreen::showMedicineActions(QWidget* actions, const QString& medicineId) {
  actions->setProperty(kActionsMedicineId, medicineId);
  const QLayout* row = actions->layout();
  row->itemAt(0)->widget()->setObjectName(QStringLiteral("view-") + medicineId);
  row->itemAt(1)->widget()->setObjectName(QStringLiteral("edit-") + medicineId);
}

// The controller is created before the body runs because buildInventoryCard takes a reference to
// its list. The register form cannot be made here, as it needs a snapshot; showWorkspace makes it.
MedicineInventoryScreen::MedicineInventoryScreen(AppScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), controller_(new MedicineInventoryController(scope, this)) {
  setObjectName(QStringLiteral("medicine-inventory-screen"));
  controller_->setShowMessage([this](const QString& text) { SnackBar::show(this, text); });

  auto* add = makeButton(QStringLiteral("Add new medicine"), ButtonKind::filled,
                         {.objectName = QStringLiteral("inventory-add"), .icon = QStringLiteral("add")});
  connect(add, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/medicines/new")); });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(new ApplicationPageHeader(
      QStringLiteral("Medicines"), QStringLiteral("Register medicines, monitor stock and keep every batch in view."),
      add));

  loadingCard_ = stateCard(busyIndicator(), new QLabel(QStringLiteral("Loading medicine inventory\u2026")));
  loadingCard_->setObjectName(QStringLiteral("inventory-loading"));
  column->addWidget(loadingCard_);

  auto* retry = makeButton(QStringLiteral("Retry"), ButtonKind::outlined,
                           {.objectName = QStringLiteral("inventory-retry"), .icon = QStringLiteral("refresh")});
  connect(retry, &QPushButton::clicked, this, [this] { controller_->list().retry(); });
  failureCard_ = stateCard(sectionTitle(QStringLiteral("Inventory could not be loaded.")),
                           new QLabel(QStringLiteral("Please try again.")), retry);
  failureCard_->setObjectName(QStringLiteral("inventory-failure"));
  column->addWidget(failureCard_);

  loaded_ = new QWidget;
  auto* loadedColumn = new QVBoxLayout(loaded_);
  loadedColumn->setContentsMargins(0, 0, 0, 0);
  loadedColumn->setSpacing(16);
  loadedColumn->addWidget(buildFigures());
  // Owned by the page until the work area takes it in.
  inventoryCard_ = buildInventoryCard();
  inventoryCard_->setParent(loaded_);
  // The card is in no layout yet, and showWorkspace shows loaded_ before the work area exists.
  // Left visible, the card would be drawn over the figures.
  inventoryCard_->hide();
  column->addWidget(loaded_);
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(QStringLiteral("medicine-inventory"), content));

  connect(controller_, &MedicineInventoryController::workspaceChanged, this, &MedicineInventoryScreen::showWorkspace);
  // A page still loading will change the layout under the form, so the scroll is left to showPage
  // through formBackToTop_. With nothing loading there is no build to wait for, and it is asked
  // for at once.
  connect(controller_, &MedicineInventoryController::registeredShown, this, [this] {
    if (controller_->list().pageLoading()) {
      formBackToTop_ = true;
    } else {
      keepFormTopInView();
    }
  });
  connect(&controller_->list(), &InventoryListState::stateChanged, this, &MedicineInventoryScreen::showControls);
  connect(&controller_->list(), &InventoryListState::pageChanged, this, &MedicineInventoryScreen::showPage);
  // The signals report only later changes, so these calls draw the state as it stands now. If
  // showWorkspace has already built a page, the last call finds its revision in builtRevision_ and
  // does not build it again.
  showWorkspace();
  showControls();
  showPage();
}

// The order of the labels fixes the indexes that showWorkspace fills: 0 medicines, 1 sellable
// units, 2 physical units, 3 retail value. Each call appends to figureValues_, so a second one
// would leave those indexes on the first set of labels.
QWidget* MedicineInventoryScreen::buildFigures() {
  auto* content = new QWidget;
  auto* row = new FlowLayout(content, 32, 12);
  row->setBottomAligned(true);
  for (const QString& label : {QStringLiteral("Catalog medicines"), QStringLiteral("Sellable units"),
                               QStringLiteral("Physical units"), QStringLiteral("Sellable retail value")}) {
    auto* pair = new QWidget;
    auto* pairColumn = new QVBoxLayout(pair);
    pairColumn->setContentsMargins(0, 0, 0, 0);
    pairColumn->setSpacing(2);
    pairColumn->addWidget(mutedText(label, 12));
    auto* value = new QLabel;
    value->setObjectName(QStringLiteral("inventory-figure"));
    applyTextStyle(value,
                   {.size = 20, .weight = 600, .tabularFigures = true, .color = QColor::fromRgba(colors::primary)});
    pairColumn->addWidget(value);
    figureValues_.append(value);
    row->addWidget(pair);
  }
  auto* card = new VelCard(content, QMargins(20, 16, 20, 16));
  card->setObjectName(QStringLiteral("inventory-figures"));
  return card;
}

// Makes the controls without their values: the direction button has no text and the filters show
// no chosen state until showControls runs, and the pager's labels stay blank until buildPage fills
// them.
QWidget* MedicineInventoryScreen::buildInventoryCard() {
  // The handlers below capture this reference, so the list has to remain the same object for as
  // long as the card's widgets can be clicked.
  InventoryListState& list = controller_->list();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(sectionTitle(QStringLiteral("Medicine inventory")));
  column->addWidget(
      new InfoHint(QStringLiteral(
          "Stock is aggregated across batches. MFD and EXP refer to the nearest relevant batch shown below.")),
      0, Qt::AlignLeft);

  search_ = new VelSearchField([&list](const QString& text) { list.setSearch(text); }, false,
                               QStringLiteral("Name, generic, manufacturer or batch"));
  search_->setObjectName(QStringLiteral("inventory-search"));
  search_->setAccessibleName(QStringLiteral("Search inventory"));
  clearSearch_ = new QToolButton;
  clearSearch_->setObjectName(QStringLiteral("inventory-clear-search"));
  clearSearch_->setIcon(lineIcon(QStringLiteral("close"), 18, QColor::fromRgba(colors::muted)));
  clearSearch_->setToolTip(QStringLiteral("Clear search"));
  clearSearch_->setAccessibleName(QStringLiteral("Clear search"));
  // The field is not emptied here. It takes its text from the list in showControls, so the list
  // stays the one place that holds the search.
  connect(clearSearch_, &QToolButton::clicked, this, [&list] { list.setSearch(QString()); });
  auto* searchRow = new QWidget;
  auto* searchLine = new QHBoxLayout(searchRow);
  searchLine->setContentsMargins(0, 0, 0, 0);
  searchLine->setSpacing(4);
  searchLine->addWidget(search_, 1);
  searchLine->addWidget(clearSearch_);
  column->addWidget(captionedField(QStringLiteral("Search inventory"), searchRow));

  // Returns both the box and its captioned field: the box is kept as a member for showControls to
  // set, while the field is what goes into the filter row.
  const auto select = [this](const QString& label, const QStringList& texts, auto apply) {
    auto* box = new QComboBox;
    box->addItems(texts);
    // The width grows with the text scale but only between 1.0 and 1.5: a scale of 1.25 gives 275,
    // 2.0 is held at 330, and 0.8 stays at 220. It is worked out once, when the box is made.
    box->setFixedWidth(static_cast<int>(220 * std::clamp(DesktopLayout::textScale(this), 1.0, 1.5)));
    // QComboBox emits activated only for a choice made by the user. With currentIndexChanged, the
    // setCurrentIndex calls in showControls would send the list's own state back to it as if it
    // were a new choice.
    connect(box, &QComboBox::activated, this, [apply](int index) {
      if (index >= 0) apply(index);
    });
    return std::pair{box, captionedField(label, box)};
  };
  auto* filterRow = new QWidget;
  auto* filters = new FlowLayout(filterRow, 12, 12);
  filters->setBottomAligned(true);
  // The index is cast straight to the filter's enum, so stockFilterLabels and expiryFilterLabels
  // must give their texts in the order of the enum values.
  auto [stock, stockField] = select(QStringLiteral("Stock"), stockFilterLabels(),
                                    [&list](int i) { list.setStockFilter(static_cast<StockFilter>(i)); });
  auto [expiry, expiryField] = select(QStringLiteral("Expiry"), expiryFilterLabels(),
                                      [&list](int i) { list.setExpiryFilter(static_cast<ExpiryFilter>(i)); });
  auto [sort, sortField] =
      select(QStringLiteral("Sort by"), kSortLabels, [&list](int i) { list.setSort(static_cast<InventorySort>(i)); });
  stock_ = stock;
  expiry_ = expiry;
  sort_ = sort;
  stock_->setObjectName(QStringLiteral("inventory-stock"));
  expiry_->setObjectName(QStringLiteral("inventory-expiry"));
  sort_->setObjectName(QStringLiteral("inventory-sort"));
  direction_ = makeButton(QString(), ButtonKind::outlined, {.objectName = QStringLiteral("inventory-direction")});
  connect(direction_, &QPushButton::clicked, this, [&list] { list.toggleDirection(); });
  auto* reset =
      makeButton(QStringLiteral("Reset filters"), ButtonKind::text, {.objectName = QStringLiteral("inventory-reset")});
  connect(reset, &QPushButton::clicked, this, [&list] { list.reset(); });
  for (QWidget* part : {stockField, expiryField, sortField}) filters->addWidget(part);
  filters->addWidget(direction_);
  filters->addWidget(reset);
  column->addWidget(filterRow);
  column->addWidget(dividerLine());

  pageProgress_ = new QProgressBar;
  pageProgress_->setObjectName(QStringLiteral("inventory-page-loading"));
  // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, as there is no measure of
  // how far a page has come.
  pageProgress_->setRange(0, 0);
  pageProgress_->setTextVisible(false);
  pageProgress_->setMaximumHeight(4);
  // Its thin line keeps its place while hidden, so showing it never lays
  // the page out again.
  QSizePolicy progressPolicy = pageProgress_->sizePolicy();
  progressPolicy.setRetainSizeWhenHidden(true);
  pageProgress_->setSizePolicy(progressPolicy);
  pageProgress_->hide();
  // While a page is shown, the next one's line appears only if it is slow
  // to come: a keystroke's page arrives within a frame or two.
  progressDelay_ = new QTimer(this);
  progressDelay_->setSingleShot(true);
  progressDelay_->setInterval(kProgressDelayMs);
  // The list is asked again at the timeout, so the line stays hidden if loading has ended by then.
  connect(progressDelay_, &QTimer::timeout, this,
          [this] { pageProgress_->setVisible(controller_->list().pageLoading()); });
  column->addWidget(pageProgress_);
  auto* pageRetry = makeButton(QStringLiteral("Retry"), ButtonKind::text);
  connect(pageRetry, &QPushButton::clicked, this, [&list] { list.retry(); });
  pageFailure_ = new QWidget;
  pageFailure_->setObjectName(QStringLiteral("inventory-page-failure"));
  auto* failureRow = new QHBoxLayout(pageFailure_);
  failureRow->setContentsMargins(0, 0, 0, 0);
  failureRow->addWidget(new QLabel(QStringLiteral("Inventory could not be loaded.")));
  failureRow->addWidget(pageRetry);
  failureRow->addStretch();
  column->addWidget(pageFailure_);
  // Holds the table or the empty state. Having a layout of its own keeps either one between the
  // failure row and the pager, whichever is made later.
  pageBox_ = new QVBoxLayout;
  pageBox_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(pageBox_);

  pager_ = new QWidget;
  auto* pagerColumn = new QVBoxLayout(pager_);
  pagerColumn->setContentsMargins(0, 0, 0, 0);
  pagerColumn->addWidget(dividerLine());
  auto* pagerRow = new QHBoxLayout;
  showing_ = new QLabel;
  showing_->setObjectName(QStringLiteral("inventory-showing"));
  pageLabel_ = new QLabel;
  pageLabel_->setObjectName(QStringLiteral("inventory-page"));
  // The arrows have no text, so the one name serves both as the tooltip and as what a screen
  // reader announces.
  const auto arrow = [this](const QString& icon, const QString& name) {
    auto* made = new QToolButton;
    made->setIcon(lineIcon(icon, 20, QColor::fromRgba(colors::secondary)));
    made->setToolTip(name);
    made->setAccessibleName(name);
    return made;
  };
  previous_ = arrow(QStringLiteral("chevron_left"), QStringLiteral("Previous page"));
  previous_->setObjectName(QStringLiteral("inventory-previous"));
  next_ = arrow(QStringLiteral("chevron_right"), QStringLiteral("Next page"));
  next_->setObjectName(QStringLiteral("inventory-next"));
  connect(previous_, &QToolButton::clicked, this, [&list] { list.previousPage(); });
  connect(next_, &QToolButton::clicked, this, [&list] { list.nextPage(); });
  pagerRow->addWidget(showing_);
  pagerRow->addStretch();
  pagerRow->addWidget(previous_);
  pagerRow->addWidget(pageLabel_);
  pagerRow->addWidget(next_);
  pagerColumn->addLayout(pagerRow);
  column->addWidget(pager_);
  auto* card = new VelCard(content, QMargins(20, 20, 20, 20));
  card->setObjectName(QStringLiteral("inventory-card"));
  return card;
}

// Shows exactly one of the loading card, the failure card and the loaded part. An error hides the
// loaded part even while a snapshot is still held, but the code below goes on to update the hidden
// form and figures from that snapshot.
void MedicineInventoryScreen::showWorkspace() {
  const AsyncValue<SnapshotPtr>& state = controller_->workspace();
  const SnapshotPtr snapshot = controller_->workspaceSnapshot();
  // A reload keeps what is shown; only the first load shows the card.
  const bool failed = state.hasError();
  loadingCard_->setVisible(!failed && !snapshot);
  failureCard_->setVisible(failed);
  loaded_->setVisible(!failed && snapshot);
  if (!snapshot) return;
  if (!form_) {
    // One form for the screen's life, whichever place the layout gives it.
    form_ = new MedicineForm(scope_, snapshot, std::nullopt, false,
                             [this](const QString& medicineId) { controller_->saved(medicineId); });
    // Made after the form because it is handed both halves: the form and the list card that has
    // been waiting hidden since the constructor.
    workArea_ = new InventoryWorkArea(form_, inventoryCard_);
    loaded_->layout()->addWidget(workArea_);
  } else {
    // Later snapshots go into the existing form, so pointers handed out by registerForm() and the
    // work area's hold on it stay valid.
    form_->showSnapshot(snapshot);
  }
  // When there are no figures the four labels keep their last text.
  if (const std::optional<InventoryFigures> figures = controller_->figures()) {
    figureValues_[0]->setText(QString::number(figures->medicines));
    figureValues_[1]->setText(QString::number(figures->sellableUnits));
    figureValues_[2]->setText(QString::number(figures->physicalUnits));
    figureValues_[3]->setText(formatMoney(figures->retailValueMinor));
  }
  // Whether an empty page means no medicine at all may have changed.
  builtRevision_ = 0;
  // With builtRevision_ at 0 the page is built again even though the list has not moved: if
  // revision 4 was shown and built, 4 now differs from 0, and showPage sets it back to 4. This
  // needs a shown page's revision to be other than 0.
  showPage();
}

void MedicineInventoryScreen::showControls() {
  const InventoryListState& list = controller_->list();
  keepText(search_, list.search());
  clearSearch_->setVisible(!list.search().isEmpty());
  // The reverse of the casts in buildInventoryCard: the enum value is used as the index, so the
  // values must run from 0 without gaps.
  stock_->setCurrentIndex(static_cast<int>(list.stockFilter()));
  expiry_->setCurrentIndex(static_cast<int>(list.expiryFilter()));
  sort_->setCurrentIndex(static_cast<int>(list.sort()));
  direction_->setText(list.ascending() ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
  setButtonIcon(direction_, list.ascending() ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"));
}

// Updates visibility and the arrows on every call, and goes on to the costly building of cells
// only for a revision that has not been built.
void MedicineInventoryScreen::showPage() {
  const InventoryListState& list = controller_->list();
  const std::optional<InventoryPage>& page = list.shownPage();
  const bool failed = list.pageFailed();
  // With no page on screen the line shows at once; over a shown page it waits 150 ms. A page that
  // comes after 40 ms stops the timer and no line appears, while one that takes 400 ms has its
  // line from 150 ms on.
  if (!list.pageLoading()) {
    progressDelay_->stop();
    pageProgress_->hide();
  } else if (!page) {
    pageProgress_->show();
  } else if (!pageProgress_->isVisible() && !progressDelay_->isActive()) {
    // Started only when not already running. Otherwise calls arriving every 100 ms would keep
    // pushing the 150 ms back, and the line would not appear during a long load.
    progressDelay_->start();
  }
  pageFailure_->setVisible(failed);
  pager_->setVisible(!failed && page.has_value());
  // Either pointer may be null, and both are before the first page. A failure only hides the
  // widget, so the same revision can be shown again afterwards without building it.
  if (table_) table_->setVisible(!failed);
  if (empty_) empty_->setVisible(!failed);
  previous_->setEnabled(list.canGoBack());
  next_->setEnabled(list.canGoForward());
  // The last page stays while the next one loads; cells are built once per page.
  if (failed || !page || list.shownRevision() == builtRevision_) return;
  builtRevision_ = list.shownRevision();
  buildPage(*page);
  // The flag is kept while another page is still loading, so the scroll is not spent on a layout
  // that is about to change.
  if (formBackToTop_ && !list.pageLoading()) {
    formBackToTop_ = false;
    keepFormTopInView();
  }
}

// A zero timer runs once control is back in the event loop. The form is also the timer's context
// object, so the call is dropped if the form is destroyed first.
void MedicineInventoryScreen::keepFormTopInView() {
  // After the frame that lays the new page out.
  if (form_) QTimer::singleShot(0, form_, [form = form_] { scrollToTopOf(form); });
}

// Replaces what pageBox_ shows. On return exactly one of table_ and empty_ is set, which the Tab
// order at the end relies on when it picks between them.
void MedicineInventoryScreen::buildPage(const InventoryPage& shown) {
  // A copy, so the items stay as they are while the rows are built even if the list replaces its
  // shown page.
  const std::optional<InventoryPage> page = shown;
  // The table goes only when the new page is empty; otherwise it stays so that its cell widgets
  // can be used again.
  if (table_ && page->items.isEmpty()) {
    table_->hide();
    table_->deleteLater();
    table_ = nullptr;
  }
  if (empty_) {
    // Hidden at once because deleteLater acts only when control returns to the event loop.
    // Deleting directly could destroy the "Clear all filters" button while its own click, which
    // resets the list, is still being handled.
    empty_->hide();
    empty_->deleteLater();
    empty_ = nullptr;
  }
  if (page->items.isEmpty()) {
    // Tells an empty catalogue from filters that match nothing; the title, the hint and the
    // button's action all follow this one answer.
    const bool none = controller_->catalogueEmpty();
    auto* icon = new QLabel;
    icon->setPixmap(linePixmap(QStringLiteral("inventory_outlined"), 32, QColor::fromRgba(colors::muted)));
    auto* title = sectionTitle(none ? QStringLiteral("No medicines yet") : QStringLiteral("No matching medicines"));
    title->setObjectName(QStringLiteral("inventory-empty-title"));
    auto* line = new QLabel(none ? QStringLiteral("Register your first medicine to start tracking stock.")
                                 : QStringLiteral("Try another search or reset the stock and expiry filters."));
    auto* action = makeButton(none ? QStringLiteral("Register first medicine") : QStringLiteral("Clear all filters"),
                              ButtonKind::text, {.objectName = QStringLiteral("inventory-empty-action")});
    if (none) {
      connect(action, &QPushButton::clicked, this, [this] { controller_->go(QStringLiteral("/medicines/new")); });
    } else {
      connect(action, &QPushButton::clicked, this, [this] { controller_->list().reset(); });
    }
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("inventory-empty"));
    auto* column = new QVBoxLayout(empty_);
    column->setContentsMargins(0, 16, 0, 16);
    // The list type is spelled out because the parts are pointers to different widget classes,
    // from which a plain braced list cannot deduce one type.
    for (QWidget* part : std::initializer_list<QWidget*>{icon, title, line, action})
      column->addWidget(part, 0, Qt::AlignHCenter);
    pageBox_->addWidget(empty_);
  } else {
    // A page of as many rows takes the shown table's widgets in place.
    auto* table = qobject_cast<VelTable*>(table_);
    // Gives the widget a cell already holds, or null when there is no table or no such row. With 7
    // rows shown and 10 to build, rows 0 to 6 offer their widgets and rows 7 to 9 get new ones.
    const auto reusable = [table](int row, int column) {
      return table && row < table->rowCount() ? table->cellWidget(row, column) : nullptr;
    };
    QList<QList<VelTableCell>> rows;
    QStringList ids;
    for (const MedicineDetails& item : page->items) {
      const Medicine& medicine = item.medicine();
      const int row = static_cast<int>(rows.size());
      ids.append(medicine.id);
      QWidget* block = reusable(row, 0);
      if (!block || !refillMedicineNameBlock(block, medicine)) block = medicineNameBlock(medicine);
      // Columns 7 and 8 are the badge and the actions in the cell order appended below. The cast
      // is unchecked, so moving a column means changing these numbers as well.
      auto* badge = static_cast<StatusBadge*>(reusable(row, 7));
      if (badge) {
        badge->setStatus(item.primaryStatusLabel(), inventoryStatusColor(item.primaryStatus()));
      } else {
        badge = new StatusBadge(item.primaryStatusLabel(), inventoryStatusColor(item.primaryStatus()));
      }
      QWidget* actions = reusable(row, 8);
      if (actions) {
        showMedicineActions(actions, medicine.id);
      } else {
        actions = medicineActions(medicine.id);
      }
      const std::optional<MedicineBatch> nearest = item.nearestRelevantBatch();
      const QString dash = QStringLiteral("\u2014");
      // The nine cells must follow the order of the nine headings given to VelTable. A medicine
      // without a nearest batch shows "No stocked batch" and two dashes, and 12 sellable of 15
      // physical units become two lines in one cell.
      rows.append({block, medicine.mrpMinor ? formatMoney(*medicine.mrpMinor) : QStringLiteral("Not recorded"),
                   formatMoney(medicine.currentSellingPriceMinor),
                   nearest ? nearest->batchNumber : QStringLiteral("No stocked batch"),
                   nearest ? displayDate(nearest->manufacturedAt) : dash,
                   nearest ? displayDate(nearest->expiresAt) : dash,
                   QStringLiteral("%1 sellable\n%2 physical").arg(item.sellableQuantity()).arg(item.physicalQuantity()),
                   badge, actions});
    }
    if (table) {
      // Headings, pinning and object name were set when the table was made, so only the rows
      // change.
      table->setRows(rows);
    } else {
      table = new VelTable({QStringLiteral("Medicine"), QStringLiteral("MRP"), QStringLiteral("Selling rate"),
                            QStringLiteral("Nearest relevant batch"), QStringLiteral("MFD"), QStringLiteral("EXP"),
                            QStringLiteral("Sellable / physical"), QStringLiteral("Status"), QStringLiteral("Actions")},
                           rows, 1020);
      // Beside the register form the list is narrower than its columns: the
      // actions stay in view, and a whole row opens its medicine.
      table->pinLastColumn();
      table->setObjectName(QStringLiteral("inventory-table"));
      table_ = table;
      pageBox_->addWidget(table_);
    }
    // Set again for every page, since the handler holds its own copy of the ids and would
    // otherwise open medicines of the page before. A row number is a valid index because ids and
    // rows grow together in the loop.
    table->setRowActivation([this, ids](int row) { controller_->openDetails(ids.at(row)); });
  }
  showing_->setText(controller_->showingText());
  pageLabel_->setText(controller_->pageText());
  // A page built now joins the Tab chain at its end, after the register
  // form; Tab takes it where it stands, between the filters and the pager.
  orderTabChain({pageFailure_, table_ ? table_ : empty_, pager_});
}

}  // namespace carvelo
