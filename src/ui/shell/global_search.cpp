/*
 * Runs the global search, from the typed text to the opened page. An index made from the
 * destinations, the environment and the dashboard snapshot answers each query with positions; the
 * model keeps those and asks the index for a result when a row is needed. Typing enters at
 * setQuery and a dashboard change at refresh, which renews the index if the snapshot differs and
 * then repeats the current query. Enter and clicks both end in open, which closes the dialog
 * before it navigates.
 */
#include "ui/shell/global_search.h"

#include "app/app_scope.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/modal_scrim.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_search_field.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {
namespace {

constexpr int kRowHeight = 52;
constexpr int kPopupRadius = kPopupCornerRadius;

// Title over detail, a forward arrow at the end; the highlighted row on the
// theme's container colour.
class ResultDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Each row reports the same height, which the view relies on because the dialog turns on uniform
  // item sizes.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The view paints all its rows with this one painter, so pen, font and render hints must be
    // put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // One pixel less above and below turns the 52 pixel row into a 50 pixel box and leaves a gap
    // between neighbouring highlights.
    const QRect box = option.rect.adjusted(0, 1, 0, -1);
    // Hovering only changes the painting: Enter opens the list's current row, not the one under
    // the mouse.
    const bool highlighted = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    if (highlighted) {
      QPainterPath path;
      path.addRoundedRect(QRectF(box), 8, 8);
      painter->fillPath(path, QColor::fromRgba(colors::container));
    }
    // The text stops 36 pixels before the right edge, clear of the arrow, whose box begins 30
    // pixels before it.
    const QRect text = box.adjusted(12, 6, -36, -6);
    const TextStyle title = textStyle(TextRole::bodyMedium);
    const TextStyle detail = textStyle(TextRole::bodySmall);
    painter->setFont(title.font());
    painter->setPen(QColor::fromRgba(colors::ink));
    const QFontMetrics titleMetrics(painter->font());
    painter->drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->setFont(detail.font());
    painter->setPen(QColor::fromRgba(colors::muted));
    const QFontMetrics detailMetrics(painter->font());
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. With the text area
    // from 7 to 44 and a line height of 16, the detail starts at 29 and ends at 44.
    painter->drawText(
        QRect(text.left(), text.bottom() - detailMetrics.height() + 1, text.width(), detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(index.data(GlobalSearchModel::DetailRole).toString(), Qt::ElideRight, text.width()));
    QFont arrowFont = title.font();
    arrowFont.setPixelSize(18);
    painter->setFont(arrowFont);
    painter->setPen(QColor::fromRgba(highlighted ? colors::secondary : colors::muted));
    painter->drawText(QRect(box.right() - 30, box.top(), 24, box.height()), Qt::AlignCenter, QStringLiteral("\u203a"));
    painter->restore();
  }
};

}  // namespace

QSize globalSearchDialogSize(const QSize& window, int keyboardHeight) {
  // Leaves 32 pixels of the window free in each direction up to the maximum of 620 x 560. A 500 x
  // 400 window with a 250 pixel keyboard gives 468 x 118; the inner max keeps a tiny window from
  // producing a negative size.
  return {std::min(std::max(window.width() - 32, 0), 620),
          std::min(std::max(window.height() - keyboardHeight - 32, 0), 560)};
}

void GlobalSearchModel::show(std::shared_ptr<const GlobalSearchIndex> index, const QString& query) {
  // The reset makes attached views drop their indexes, the current one included, so the caller has
  // to choose the highlight again.
  beginResetModel();
  index_ = std::move(index);
  // Positions are only meaningful for the index that produced them, so both are replaced together;
  // a null index gives no rows, and result() is then never valid to call.
  positions_ = index_ ? index_->match(query) : std::vector<int>();
  endResetModel();
}

int GlobalSearchModel::rowCount(const QModelIndex& parent) const {
  // A flat list: rows exist under the invalid root index only.
  return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

QVariant GlobalSearchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return result(index.row()).label;
    // Assistive tools get title and detail as one phrase, since the delegate paints the detail
    // without any widget of its own.
    case Qt::AccessibleTextRole: {
      const SearchResult found = result(index.row());
      return found.label + QStringLiteral(", ") + found.detail;
    }
    case DetailRole:
      return result(index.row()).detail;
    case PathRole:
      return result(index.row()).path;
    default:
      return {};
  }
}

// As a Qt::Popup window the dialog also closes on a click outside it.
GlobalSearchDialog::GlobalSearchDialog(AppScope& scope, QWidget* parent) : QDialog(parent, Qt::Popup), scope_(scope) {
  setObjectName(QStringLiteral("global-search"));
  setModal(true);
  // Closing destroys the dialog, so code that keeps a pointer to it beyond that needs a guarded
  // one.
  setAttribute(Qt::WA_DeleteOnClose);
  setStyleRole(this, StyleRole::popup);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  auto* title = new QLabel(kTitle);
  title->setObjectName(QStringLiteral("global-search-title"));
  applyTextStyle(title, textStyle(TextRole::titleLarge));
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("global-search-close"));
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(QStringLiteral("Close search"));
  close->setAccessibleName(QStringLiteral("Close search"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(title, 1);
  titleRow->addWidget(close);
  column->addLayout(titleRow);
  column->addSpacing(12);

  // The callback uses model_, empty_ and list_, which are created further down, so the field must
  // not report any text before then.
  field_ = new VelSearchField([this](const QString& text) { setQuery(text); }, true, kHint);
  field_->setObjectName(QStringLiteral("global-search-field"));
  field_->installEventFilter(this);
  connect(field_, &QLineEdit::returnPressed, this, &GlobalSearchDialog::openHighlighted);
  column->addWidget(field_);
  column->addSpacing(8);

  dataLine_ = new QLabel;
  dataLine_->setObjectName(QStringLiteral("global-search-data-line"));
  applyTextStyle(dataLine_, TextStyle{11, 400, 0, 0, false, QColor::fromRgba(colors::muted)});
  column->addWidget(dataLine_);

  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("global-search-progress"));
  // An empty range makes the bar a busy indicator without a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(4);
  column->addWidget(progress_);

  retry_ = new QPushButton;
  retry_->setObjectName(QStringLiteral("global-search-retry"));
  setButtonKind(retry_, ButtonKind::text);
  // Push buttons in a QDialog are auto-default, so Enter in the search field could otherwise press
  // retry.
  retry_->setAutoDefault(false);
  // Nothing is updated here; the outcome arrives through the provider's changed signal, connected
  // below.
  connect(retry_, &QPushButton::clicked, this, [this] { scope_.dashboardProvider().invalidate(); });
  column->addWidget(retry_, 0, Qt::AlignLeft);
  column->addSpacing(12);

  empty_ = new QLabel(kNoResults);
  empty_->setObjectName(QStringLiteral("global-search-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setContentsMargins(0, 32, 0, 32);
  // Only one of the two shows; it takes the rest of the height.
  column->addWidget(empty_, 1, Qt::AlignTop);

  model_ = new GlobalSearchModel(this);
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("global-search-results"));
  list_->setAccessibleName(QStringLiteral("Search results"));
  list_->setModel(model_);
  list_->setItemDelegate(new ResultDelegate(list_));
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->viewport()->setCursor(Qt::PointingHandCursor);
  list_->installEventFilter(this);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { open(model_->result(index.row())); });
  connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { open(model_->result(index.row())); });
  column->addWidget(list_, 1);

  connect(&scope_.dashboardProvider(), &StateSource::changed, this, [this] { refresh(); });
  // Fills texts, visibility and results for the first time, so it must come after every widget and
  // the model exist.
  refresh();
}

void GlobalSearchDialog::setQuery(const QString& text) {
  query_ = text;
  model_->show(index_, query_);
  // The model reset has cleared the current row. Choosing the first match lets Enter open it right
  // after typing, without an arrow key.
  if (model_->rowCount() > 0) list_->setCurrentIndex(model_->index(0));
  empty_->setVisible(model_->rowCount() == 0);
  list_->setVisible(model_->rowCount() > 0);
}

void GlobalSearchDialog::refresh() {
  const ApplicationEnvironment& environment = scope_.environmentProvider();
  const AsyncValue<SnapshotPtr>& dashboard = scope_.dashboardProvider().value();
  const QString dataLabel = environment.dataLabel();
  dataLine_->setText(dataLabel + QStringLiteral(" \u2022 records open shared application workflows"));
  // Loading, error and data are checked independently, so the bar or the retry button can appear
  // above results that are still usable.
  progress_->setVisible(dashboard.loading);
  retry_->setText(dataLabel + QStringLiteral(" unavailable \u2014 retry"));
  retry_->setVisible(dashboard.hasError());

  // The index is built again only for another snapshot.
  const SnapshotPtr snapshot = dashboard.hasData() && dashboard.value ? *dashboard.value : SnapshotPtr();
  // The first call always builds an index, even for a null snapshot, so queries have one to run
  // against before any data arrives. Destinations and environment are read into it only at such a
  // rebuild.
  if (!index_ || index_->snapshot() != snapshot) {
    index_ = std::make_shared<const GlobalSearchIndex>(scope_.navigationDestinationsProvider(), environment, snapshot);
  }
  // Runs even when the index was kept, which moves the highlight back to the first row on each
  // dashboard change.
  setQuery(query_);
}

int GlobalSearchDialog::highlightedRow() const {
  return model_->rowCount() > 0 && list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
}

void GlobalSearchDialog::openHighlighted() {
  // Enter without a match gives -1 here and leaves the dialog open.
  const int row = highlightedRow();
  if (row >= 0) open(model_->result(row));
}

bool GlobalSearchDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The field keeps the keyboard focus, so these keys are passed on to the list, which moves its
  // current row as if it were focused. Returning true stops the field from handling them as well.
  // The forwarded event comes through this filter again as the list's and passes on to it.
  if (watched == field_) {
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        // The highlight moves while the caret stays in the field.
        QCoreApplication::sendEvent(list_, event);
        return true;
      default:
        break;
    }
  }
  // Consumed here, because the list would otherwise answer Enter with its activated signal, which
  // is connected to open as well.
  if (watched == list_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    openHighlighted();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void GlobalSearchDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Without a compositor the corners outside the rounded border are cut off.
  QPainterPath path;
  // A mask belongs to one size, so it is rebuilt on each resize. It has whole-pixel edges, as
  // QRegion knows no partial coverage.
  path.addRoundedRect(QRectF(rect()), kPopupRadius, kPopupRadius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void GlobalSearchDialog::open(const SearchResult& result) {
  // The router is fetched while the dialog is still open, and the guarded pointer turns null
  // should it be destroyed during the close. The callers here pass a result made for the call, so
  // its path does not depend on the model.
  QPointer<Router> router(&scope_.routerProvider());
  close();
  if (router) router->go(result.path);
}

GlobalSearchDialog* openGlobalSearch(QWidget* context, AppScope& scope) {
  QWidget* window = context ? context->window() : nullptr;
  auto* dialog = new GlobalSearchDialog(scope, window);
  // The 800 x 600 fallback applies with neither a window nor a screen and gives a dialog of 620 x
  // 560.
  QSize area = window ? window->size() : QSize(800, 600);
  if (!window) {
    if (const QScreen* screen = dialog->screen()) area = screen->availableSize();
  }
  dialog->resize(globalSearchDialogSize(area));
  if (window) {
    // A popup is a top-level window and is placed in global coordinates. For a 1000 x 700 window
    // at (100, 50) the centre is (600, 400), which puts a 620 x 560 dialog at (290, 120). The size
    // must be set before this.
    const QPoint centre = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    dialog->move(centre - QPoint(dialog->width() / 2, dialog->height() / 2));
    ModalScrim::cover(window, dialog);
  }
  // show() returns at once, unlike exec(), so the caller gets the dialog while it is open.
  dialog->show();
  return dialog;
}

}  // namespace carvelo
