/*
 * Builds the phone inventory page once, in the constructor, and only updates it after that.
 * Search, filter, sort, retry and pager input goes to the list state in list_, whose pageChanged
 * signal brings control back to showPage. showPage sets which fixed widgets are visible and
 * enabled on each call, but rebuilds the cards, the count and the page label only when the shown
 * revision differs from the one last built. The register button and the buttons on the cards leave
 * the page through the scope's router provider.
 */
#include "features/medicines/mobile_medicines.h"

#include "app/app_scope.h"
#include "app/medicine_paths.h"
#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "features/medicines/medicine_display.h"
#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_widgets.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// The chosen index is cast straight to InventorySort, so these labels must stand in the order of
// that enum's values; moving one would sort by something other than its text.
const QStringList kMobileSortLabels{QStringLiteral("Medicine name"), QStringLiteral("Sellable quantity"),
                                    QStringLiteral("Nearest relevant expiry"), QStringLiteral("Selling price")};

}  // namespace

// The scope is kept as a reference that click handlers use long after construction, so it must
// outlive this widget.
MobileMedicines::MobileMedicines(AppScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), list_(new InventoryListState(scope, kPageSize, this)) {
  setObjectName(QStringLiteral("mobile-medicines"));
  auto* add = makeButton(QStringLiteral("Register medicine"), ButtonKind::filled,
                         {.objectName = QStringLiteral("mobile-medicines-register"), .icon = QStringLiteral("add")});
  connect(add, &QPushButton::clicked, this, [this] { scope_.routerProvider().go(QStringLiteral("/medicines/new")); });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(
      new ApplicationPageHeader(QStringLiteral("Medicines"), QStringLiteral("Your medicines and stock"), add));

  auto* controls = new QWidget;
  auto* controlColumn = new QVBoxLayout(controls);
  controlColumn->setContentsMargins(0, 0, 0, 0);
  controlColumn->setSpacing(16);
  search_ = new VelSearchField([this](const QString& text) { list_->setSearch(text); }, false, QString());
  search_->setObjectName(QStringLiteral("mobile-medicines-search"));
  auto* clear = new QToolButton;
  clear->setObjectName(QStringLiteral("mobile-medicines-clear"));
  clear->setIcon(lineIcon(QStringLiteral("close"), 18, QColor::fromRgba(colors::muted)));
  clear->setToolTip(QStringLiteral("Clear search"));
  clear->setAccessibleName(QStringLiteral("Clear search"));
  // The list gets the empty text directly, so its reset doesn't depend on whether the field's own
  // callback runs when code clears the text.
  connect(clear, &QToolButton::clicked, this, [this] {
    search_->clear();
    list_->setSearch(QString());
  });
  auto* searchRow = new QWidget;
  auto* searchLine = new QHBoxLayout(searchRow);
  searchLine->setContentsMargins(0, 0, 0, 0);
  searchLine->setSpacing(4);
  searchLine->addWidget(search_, 1);
  searchLine->addWidget(clear);
  controlColumn->addWidget(captionedField(QStringLiteral("Name, generic, manufacturer or batch"), searchRow));
  search_->setAccessibleName(QStringLiteral("Name, generic, manufacturer or batch"));

  // Adds one captioned combo box to the controls. The activated signal comes from a user's choice
  // and not from filling the box, so building the page changes no filter. The handler copies
  // apply, because the parameter is gone once this helper returns.
  const auto choice = [&](const QString& label, const QStringList& texts, const QString& name, auto apply) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->addItems(texts);
    connect(box, &QComboBox::activated, this, [apply](int index) {
      if (index >= 0) apply(index);
    });
    controlColumn->addWidget(captionedField(label, box));
  };
  // The index becomes the enum value, so stockFilterLabels() must list its texts in the order of
  // StockFilter: picking the third entry passes 2. The expiry box below depends on its enum in the
  // same way.
  choice(QStringLiteral("Stock"), stockFilterLabels(), QStringLiteral("mobile-medicines-stock"),
         [this](int i) { list_->setStockFilter(static_cast<StockFilter>(i)); });
  choice(QStringLiteral("Expiry"), expiryFilterLabels(), QStringLiteral("mobile-medicines-expiry"),
         [this](int i) { list_->setExpiryFilter(static_cast<ExpiryFilter>(i)); });
  choice(QStringLiteral("Sort by"), kMobileSortLabels, QStringLiteral("mobile-medicines-sort"),
         [this](int i) { list_->setSort(static_cast<InventorySort>(i)); });
  column->addWidget(new VelCard(controls, QMargins(16, 16, 16, 16)));

  progress_ = new QProgressBar;
  // A range from 0 to 0 turns the bar into a busy indicator, which fits a load whose length isn't
  // known.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(4);
  column->addWidget(progress_);
  retry_ = makeButton(QStringLiteral("Inventory unavailable \u2014 Retry"), ButtonKind::text,
                      {.objectName = QStringLiteral("mobile-medicines-retry")});
  connect(retry_, &QPushButton::clicked, this, [this] { list_->retry(); });
  column->addWidget(retry_, 0, Qt::AlignHCenter);

  // The count, the cards and the pager share this parent, so showPage can hide them together after
  // a failure or before the first page has come.
  loaded_ = new QWidget;
  auto* loadedColumn = new QVBoxLayout(loaded_);
  loadedColumn->setContentsMargins(0, 0, 0, 0);
  loadedColumn->setSpacing(12);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("mobile-medicines-count"));
  loadedColumn->addWidget(count_);
  // This inner layout holds the place between the count and the pager. A new results_ widget
  // appended to it lands there, where appending to loadedColumn would put it below the pager.
  cards_ = new QVBoxLayout;
  cards_->setContentsMargins(0, 0, 0, 0);
  loadedColumn->addLayout(cards_);
  auto* pager = new QHBoxLayout;
  pageLabel_ = new QLabel;
  pageLabel_->setObjectName(QStringLiteral("mobile-medicines-page"));
  previous_ = makeButton(QStringLiteral("Previous"), ButtonKind::outlined,
                         {.objectName = QStringLiteral("mobile-medicines-previous")});
  next_ =
      makeButton(QStringLiteral("Next"), ButtonKind::outlined, {.objectName = QStringLiteral("mobile-medicines-next")});
  connect(previous_, &QPushButton::clicked, this, [this] { list_->previousPage(); });
  connect(next_, &QPushButton::clicked, this, [this] { list_->nextPage(); });
  pager->addWidget(pageLabel_);
  pager->addStretch();
  pager->addWidget(previous_);
  pager->addWidget(next_);
  loadedColumn->addLayout(pager);
  column->addWidget(loaded_);
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(QStringLiteral("mobile-medicines"), content));
  connect(list_, &InventoryListState::pageChanged, this, &MobileMedicines::showPage);
  // Called once by hand to set the first visible state; otherwise the retry button and an empty
  // result area would show until the first pageChanged.
  showPage();
}

// pageIndex counts from zero, so index 0 of 4 pages reads "Page 1 / 4". The test for a page count
// of 0 keeps an empty result from reading "Page 1 / 0".
QString MobileMedicines::pageText() const {
  const std::optional<InventoryPage>& page = list_->shownPage();
  if (!page || page->pageCount == 0) return QStringLiteral("Page 0 / 0");
  return QStringLiteral("Page %1 / %2").arg(page->pageIndex + 1).arg(page->pageCount);
}

// The card comes back unplaced; showPage adds it to the layout of results_, which ties its
// lifetime to that widget.
QWidget* MobileMedicines::medicineCard(const MedicineDetails& item) {
  const Medicine& medicine = item.medicine();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* name = new QLabel(medicine.name);
  name->setWordWrap(true);
  applyTextStyle(name, textStyle(TextRole::titleMedium));
  column->addWidget(name);
  if (!medicine.generic.isEmpty()) {
    auto* generic = paragraphLabel(medicine.generic);
    applyTextStyle(generic, {.size = 13, .color = QColor::fromRgba(colors::muted)});
    column->addWidget(generic);
  }
  // The most serious state wins: a single expired unit turns the badge red even if other batches
  // are merely near expiry. The badge text is chosen separately by primaryStatusLabel(), so a
  // change to this order has to be compared with that label.
  const QRgb tone = item.expiredQuantity() >= 1           ? medicine_colors::red
                    : !item.nearExpiryBatches().isEmpty() ? medicine_colors::amber
                                                          : medicine_colors::navy;
  column->addWidget(new StatusBadge(item.primaryStatusLabel(), QColor::fromRgba(tone)), 0, Qt::AlignLeft);
  column->addWidget(
      paragraphLabel(QStringLiteral("%1 sellable \u00b7 %2 physical \u00b7 %3")
                         .arg(item.sellableQuantity())
                         .arg(item.physicalQuantity())
                         .arg(countText(item.batches().size(), QStringLiteral("batch"), QStringLiteral("batches")))));
  column->addWidget(paragraphLabel(QStringLiteral("Selling price: ") + formatMoney(medicine.currentSellingPriceMinor)));
  // The result is optional and must be tested before its date is read; an empty one prints the
  // fallback text.
  const std::optional<MedicineBatch> nearest = item.nearestRelevantBatch();
  column->addWidget(paragraphLabel(QStringLiteral("Nearest relevant expiry: ") +
                                   (nearest ? recordDate(nearest->expiresAt) : QStringLiteral("No positive stock"))));
  auto* actionRow = new QWidget;
  auto* actions = new FlowLayout(actionRow, 8, 8);
  actions->setBottomAligned(true);
  auto* details = makeButton(QStringLiteral("Details & batches"), ButtonKind::filled,
                             {.objectName = QStringLiteral("details-") + medicine.id});
  auto* edit =
      makeButton(QStringLiteral("Edit"), ButtonKind::text, {.objectName = QStringLiteral("edit-") + medicine.id});
  // The handlers keep a copy of the id, because item belongs to a page that the list may replace
  // while this card still exists.
  const QString id = medicine.id;
  connect(details, &QPushButton::clicked, this, [this, id] { scope_.routerProvider().go(medicinePath(id)); });
  connect(edit, &QPushButton::clicked, this, [this, id] { scope_.routerProvider().go(medicineEditPath(id)); });
  actions->addWidget(details);
  actions->addWidget(edit);
  column->addWidget(actionRow);
  return new VelCard(content, QMargins(16, 16, 16, 16));
}

void MobileMedicines::showPage() {
  const std::optional<InventoryPage>& page = list_->shownPage();
  const bool failed = list_->pageFailed();
  progress_->setVisible(list_->pageLoading());
  retry_->setVisible(failed);
  // A failure hides the cards without deleting them. If the list then recovers with the same
  // revision, they are shown again without a rebuild.
  loaded_->setVisible(!failed && page.has_value());
  previous_->setEnabled(list_->canGoBack());
  next_->setEnabled(list_->canGoForward());
  // builtRevision_ starts at 0, so the first page is drawn only once the list's revision has moved
  // off 0. A failed or absent page leaves the number untouched, and its revision can still be
  // built later.
  if (failed || !page || list_->shownRevision() == builtRevision_) return;
  builtRevision_ = list_->shownRevision();
  // deleteLater keeps the old cards alive until control returns to the event loop, so a signal
  // still being delivered from one of them finds its sender. Hiding them takes them out of the
  // layout meanwhile; otherwise old and new results would briefly stand one below the other.
  if (results_) {
    results_->hide();
    results_->deleteLater();
  }
  results_ = new QWidget;
  results_->setObjectName(QStringLiteral("mobile-medicines-results"));
  auto* column = new QVBoxLayout(results_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  if (page->items.isEmpty()) {
    auto* empty = paragraphLabel(QStringLiteral("No matching medicines. Clear the search or change the filters."),
                                 QStringLiteral("mobile-medicines-empty"));
    column->addWidget(new VelCard(empty, QMargins(16, 16, 16, 16)));
  } else {
    for (const MedicineDetails& item : page->items) column->addWidget(medicineCard(item));
  }
  cards_->addWidget(results_);
  // The total covers the matches of all pages, not the cards on this one: with 45 matches the
  // third page holds 5 cards and the label still counts 45.
  count_->setText(
      countText(page->totalCount, QStringLiteral("matching medicine"), QStringLiteral("matching medicines")));
  pageLabel_->setText(pageText());
}

}  // namespace carvelo
