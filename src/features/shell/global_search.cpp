/*
 * Turns typed text into a list of places to go and shows it in a popup dialog. Text from the field
 * reaches setQuery, which stores it and calls rebuild; rebuild asks globalSearchResults for the
 * matches in the current destinations and snapshot, then replaces the rows. The same rebuild runs
 * when the dashboard source reports a change, so loading, failure and new records show without
 * typing. Candidates are gathered first and then filtered in one place by label and detail.
 * Clicking a row closes the dialog before the router moves.
 */
#include "features/shell/global_search.h"

#include "app/app_scope.h"
#include "app/location.h"
#include "core/design_system/button_styles.h"
#include "core/design_system/colors.h"
#include "core/design_system/typography.h"
#include "core/design_system/vel_search_field.h"
#include "core/models/ledger_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace carvelo {
namespace {

const QString kBullet = QStringLiteral(" \u2022 ");

// The detail is searched as well as shown, so its words decide which queries find a page:
// "registration" finds /medicines through this text. In the last case a label "Sales" gives
// "Desktop sales", the bullet and the data label.
QString pageDetail(const Destination& destination, const QString& dataLabel) {
  if (destination.code == QLatin1String("D1")) return QStringLiteral("Desktop dashboard");
  if (destination.path == QLatin1String("/analytics")) return QStringLiteral("Desktop business and medicine analytics");
  if (destination.path == QLatin1String("/medicines")) return QStringLiteral("Medicine inventory, registration and batches");
  return QStringLiteral("Desktop ") + destination.label.toLower() + kBullet + dataLabel;
}

// The path must not have a query yet, as the question mark is added unconditionally.
QString withQuery(const QString& path, const QString& name, const QString& value) {
  return path + QLatin1Char('?') + buildQuery({{name, value}});
}

// Needs a non-null snapshot and a query already trimmed and lower-cased. Only batches are tested
// against the query here; the other records are all appended and left to the filter in
// globalSearchResults. The order of appending is the order of the rows.
void addRecordCandidates(QList<SearchResult>& out, const SnapshotPtr& snapshot, const QString& query,
                         const QString& dataLabel) {
  for (const Medicine& medicine : snapshot->medicines()) {
    out.append({medicine.name, medicine.generic + kBullet + medicine.manufacturer + QStringLiteral(" \u2022 Medicine details"),
                QStringLiteral("/medicines/") + encodeComponent(medicine.id)});
  }
  // Batches match on their number alone. They share the detail "Batch details", so without this
  // test the query "batch" would list every batch that has a medicine.
  for (const MedicineBatch& batch : snapshot->batches()) {
    // A batch without its medicine has no details page to open.
    if (!batch.medicineId || !batch.batchNumber.toLower().contains(query)) continue;
    out.append({batch.medicineName + QStringLiteral(" \u2014 ") + batch.batchNumber, QStringLiteral("Batch details"),
                withQuery(QStringLiteral("/medicines/") + encodeComponent(*batch.medicineId), QStringLiteral("batchId"),
                          batch.id)});
  }
  // Built anew on each call, so on each rebuild with a loaded snapshot and a non-blank query; one
  // ledger serves both kinds of party.
  const LedgerView ledger(snapshot);
  for (PartyKind kind : {PartyKind::customer, PartyKind::supplier}) {
    const bool customer = kind == PartyKind::customer;
    const QString kindName = customer ? QStringLiteral("customer") : QStringLiteral("supplier");
    const QString path = customer ? QStringLiteral("/customers") : QStringLiteral("/suppliers");
    for (const Party& party : ledger.parties(kind)) {
      out.append({party.name, kindName + kBullet + party.phone, withQuery(path, QStringLiteral("partyId"), party.id)});
    }
  }
  // The data label is part of each invoice's detail, so a query matching that label brings up all
  // sales.
  for (const Sale& sale : snapshot->sales()) {
    out.append({sale.displayInvoice(), sale.customer + QStringLiteral(" \u2022 Invoice \u2022 ") + dataLabel,
                withQuery(QStringLiteral("/invoices"), QStringLiteral("saleId"), sale.id)});
  }
}

// A result row: title, subtitle and a forward arrow.
QPushButton* resultRow(const SearchResult& result) {
  // Created without a parent; adding it to the rows layout gives it one.
  auto* row = new QPushButton;
  row->setObjectName(QStringLiteral("global-search-result"));
  row->setFlat(true);
  // There is no submit action: Enter in the field must not press a row.
  row->setAutoDefault(false);
  row->setCursor(Qt::PointingHandCursor);
  // A push button's size hint counts its own text and icon, not a layout placed inside it, so the
  // two lines need this minimum.
  row->setMinimumHeight(52);
  setButtonKind(row, ButtonKind::text);
  auto* title = new QLabel(result.label);
  title->setObjectName(QStringLiteral("global-search-result-label"));
  auto* subtitle = new QLabel(result.detail);
  subtitle->setObjectName(QStringLiteral("global-search-result-detail"));
  TextStyle small = textStyle(TextRole::bodySmall);
  applyTextStyle(subtitle, small);
  auto* arrow = new QLabel(QStringLiteral("\u203a"));
  applyTextStyle(arrow, TextStyle{16, 400, 0, 0, false, QColor::fromRgba(colors::muted)});
  // Mouse events pass through the labels to the button beneath, so the row clicks as one.
  for (QLabel* label : {title, subtitle, arrow}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->addLayout(texts, 1);
  layout->addWidget(arrow);
  return row;
}

}  // namespace

QList<SearchResult> globalSearchResults(const QString& query, const QList<Destination>& destinations,
                                        const ApplicationEnvironment& environment, const SnapshotPtr& snapshot) {
  // A blank query becomes empty, and every text contains the empty string, so all pages then pass
  // the filter below.
  const QString q = query.trimmed().toLower();
  const QString dataLabel = environment.dataLabel();
  QList<SearchResult> candidates;
  for (const Destination& destination : destinations) {
    candidates.append({destination.label, pageDetail(destination, dataLabel), destination.path});
  }
  // Skipped for an empty query, which would otherwise list every record in the snapshot.
  if (!q.isEmpty() && snapshot) addRecordCandidates(candidates, snapshot, q, dataLabel);
  QList<SearchResult> results;
  for (const SearchResult& candidate : candidates) {
    // Label and detail are joined by a space, so a query may span both: "sales desk" matches the
    // label "Sales" with the detail "Desktop sales".
    if ((candidate.label + QLatin1Char(' ') + candidate.detail).toLower().contains(q)) results.append(candidate);
  }
  return results;
}

// Keeps 32 pixels free in each direction, up to a cap of 620 by 560. A 1000 by 700 window gives
// 620 by 560; a 400 by 500 window with a keyboard of 200 gives 368 by 268. A window narrower than
// the margin gives 0, not a negative width.
QSize globalSearchDialogSize(const QSize& window, int keyboardHeight) {
  return {std::min(std::max(window.width() - 32, 0), 620),
          std::min(std::max(window.height() - keyboardHeight - 32, 0), 560)};
}

// Builds the fixed widgets once; later rebuilds touch only texts, visibility and the result rows.
// The scope is kept by reference and must stay alive as long as the dialog.
GlobalSearchDialog::GlobalSearchDialog(AppScope& scope, QWidget* parent)
    : QDialog(parent, Qt::Popup), scope_(scope) {
  setObjectName(QStringLiteral("global-search"));
  setModal(true);
  // Closing also destroys the dialog, but Qt defers the deletion to the event loop, so a method
  // that calls close can still finish.
  setAttribute(Qt::WA_DeleteOnClose);
  setStyleSheet(QStringLiteral("#global-search { background: white; border: 1px solid #DFE7F2; border-radius: 12px; }"));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  auto* title = new QLabel(kTitle);
  title->setObjectName(QStringLiteral("global-search-title"));
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("global-search-close"));
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(QStringLiteral("Close search"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(title, 1);
  titleRow->addWidget(close);
  column->addLayout(titleRow);
  column->addSpacing(12);

  auto* field = new VelSearchField([this](const QString& text) { setQuery(text); }, true, kHint);
  field->setObjectName(QStringLiteral("global-search-field"));
  column->addWidget(field);
  column->addSpacing(8);

  dataLine_ = new QLabel;
  dataLine_->setObjectName(QStringLiteral("global-search-data-line"));
  applyTextStyle(dataLine_, TextStyle{11, 400, 0, 0, false, QColor::fromRgba(colors::muted)});
  column->addWidget(dataLine_);

  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("global-search-progress"));
  // A minimum and maximum of 0 make Qt show a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(4);
  column->addWidget(progress_);

  retry_ = new QPushButton;
  retry_->setObjectName(QStringLiteral("global-search-retry"));
  setButtonKind(retry_, ButtonKind::text);
  // As with the rows, Enter in the field must not press this button.
  retry_->setAutoDefault(false);
  // The redraw is left to the connection to the source's changed signal further down.
  connect(retry_, &QPushButton::clicked, this, [this] { scope_.dashboardProvider().invalidate(); });
  column->addWidget(retry_, 0, Qt::AlignLeft);
  column->addSpacing(12);

  empty_ = new QLabel(kNoResults);
  empty_->setObjectName(QStringLiteral("global-search-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setContentsMargins(0, 32, 0, 32);
  column->addWidget(empty_);

  rows_ = new QWidget;
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  column->addWidget(rows_);
  column->addStretch();

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("global-search-scroll"));
  // The content follows the viewport's width, which suits the switched-off horizontal bar.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);

  // With the dialog as context object, Qt drops this connection when the dialog is destroyed, so a
  // later dashboard change cannot reach it.
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, [this] { rebuild(); });
  // Must come last, as rebuild writes to the widgets created above.
  rebuild();
}

// Keeps the text as typed; trimming and lower-casing happen only inside the search.
void GlobalSearchDialog::setQuery(const QString& text) {
  query_ = text;
  rebuild();
}

void GlobalSearchDialog::rebuild() {
  const ApplicationEnvironment& environment = scope_.environmentProvider();
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().value();
  const QString dataLabel = environment.dataLabel();
  dataLine_->setText(dataLabel + QStringLiteral(" \u2022 records open shared application workflows"));
  progress_->setVisible(dashboard.loading);
  retry_->setText(dataLabel + QStringLiteral(" unavailable \u2014 retry"));
  retry_->setVisible(dashboard.hasError());

  // Without loaded data the snapshot stays null and the search covers pages only, so navigation
  // works while the dashboard loads or has failed.
  const SnapshotPtr snapshot = dashboard.hasData() && dashboard.value ? *dashboard.value : SnapshotPtr();
  results_ = globalSearchResults(query_, scope_.navigationDestinationsProvider(), environment, snapshot);
  empty_->setVisible(results_.isEmpty());
  // takeAt hands over the layout item but not its widget, so both are released here. The widget
  // goes through deleteLater because one of its own events may still be running.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (const SearchResult& result : results_) {
    QPushButton* row = resultRow(result);
    // The result is captured by value because the next rebuild replaces the list it came from.
    connect(row, &QPushButton::clicked, this, [this, result] { open(result); });
    rowsLayout_->addWidget(row);
  }
}

void GlobalSearchDialog::open(const SearchResult& result) {
  // Taken before closing, so the navigation below needs nothing from the dialog, and it turns null
  // if the router is destroyed meanwhile.
  QPointer<Router> router(&scope_.routerProvider());
  close();
  if (router) router->go(result.path);
}

GlobalSearchDialog* openGlobalSearch(QWidget* context, AppScope& scope) {
  QWidget* window = context ? context->window() : nullptr;
  auto* dialog = new GlobalSearchDialog(scope, window);
  // The 800 by 600 size remains only when there is neither a window nor a screen to measure.
  QSize area = window ? window->size() : QSize(800, 600);
  if (!window) {
    if (const QScreen* screen = dialog->screen()) area = screen->availableSize();
  }
  dialog->resize(globalSearchDialogSize(area));
  if (window) {
    // The popup is placed in global coordinates, so the window's centre is mapped first. In a 1000
    // by 700 window a 620 by 560 dialog starts 190 right of and 70 below the window's corner.
    const QPoint centre = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    dialog->move(centre - QPoint(dialog->width() / 2, dialog->height() / 2));
  }
  dialog->show();
  return dialog;
}

}  // namespace carvelo
