/*
 * Scrolls one child in an inner scroll area whose own bars are switched off, and mirrors its
 * vertical bar in a second one beside it. Range and page step flow from the inner bar to the
 * visible one, while values flow both ways. Each new offset goes to the PageStorageBucket, if
 * there is one, but only after restoreOffset() has run following a show.
 */
#include "ui/design_system/desktop_page.h"

#include "ui/design_system/page_scroll_area.h"
#include "ui/design_system/page_storage.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {

int desktopPageSpacing(int width) { return width >= DesktopPage::kWideFrom ? 24 : 16; }

DesktopPage::DesktopPage(const QString& pageId, QWidget* child, QWidget* parent)
    : QWidget(parent),
      content_(new QWidget),
      scroll_(new PageScrollArea(this)),
      bar_(new QScrollBar(Qt::Vertical, this)) {
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  // The content is exactly as wide as the page and at least as tall.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content_);
  scroll_->viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);
  // The visible bar takes none of the content's width.
  QScrollBar* inner = scroll_->verticalScrollBar();
  connect(inner, &QScrollBar::rangeChanged, bar_, [this](int min, int max) {
    bar_->setRange(min, max);
    bar_->setPageStep(scroll_->verticalScrollBar()->pageStep());
  });
  // These two connections do not loop, because a scroll bar emits valueChanged only when its value
  // really changes.
  connect(inner, &QScrollBar::valueChanged, bar_, &QScrollBar::setValue);
  connect(bar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
  connect(inner, &QScrollBar::valueChanged, this, [this](int value) {
    // Values that change before the restore come from building and laying out the page; storing
    // them would overwrite the offset still waiting to be read.
    if (!restored_) return;
    if (auto* bucket = PageStorageBucket::of(this)) bucket->write(scrollKey(), value);
  });
  bar_->setRange(0, 0);
  // A slim bar, as it fits the page's right margin.
  bar_->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: 10px; background: transparent; margin: 0; }"
                     "QScrollBar::handle:vertical { background: rgba(13, 28, 46, 70); border-radius: 4px; "
                     "min-height: 32px; margin: 1px 2px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  bar_->raise();
  setPageId(pageId);
  setChild(child);
}

QString DesktopPage::scrollKey() const { return QStringLiteral("page-scroll-") + pageId_; }

void DesktopPage::setPageId(const QString& pageId) {
  // pageId_ is null until the constructor's call, so the first id schedules no jump to the top
  // that would undo the restored offset.
  const bool changed = !pageId_.isNull() && pageId != pageId_;
  pageId_ = pageId;
  setObjectName(QStringLiteral("page-viewport-") + pageId);
  scroll_->setObjectName(scrollKey());
  if (!changed) return;
  // A hidden page keeps its offset. pageId_ has already changed when this runs, so after a restore
  // the move to 0 is stored under the new id.
  QTimer::singleShot(0, this, [self = QPointer<DesktopPage>(this)] {
    if (self && self->isVisible()) self->scroll_->verticalScrollBar()->setValue(0);
  });
}

// Takes over the new child and deletes the old one; use takeChild() first to keep it. Null leaves
// the page empty.
void DesktopPage::setChild(QWidget* child) {
  if (child == child_) return;
  if (child_) {
    content_->layout()->removeWidget(child_);
    // Deferred deletion lets a child be replaced from within one of its own signals.
    child_->deleteLater();
  }
  child_ = child;
  if (child_) content_->layout()->addWidget(child_);
}

void DesktopPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  spacing_ = desktopPageSpacing(width());
  const QRect inner = rect().adjusted(spacing_, spacing_, -spacing_, -spacing_);
  // A page narrower or lower than twice the spacing has no inner area: width 30 with spacing 16
  // leaves -2. The scroll area then gets an empty rectangle.
  const QRect area = inner.isValid() ? inner : QRect(rect().topLeft(), QSize(0, 0));
  scroll_->setGeometry(area);
  // The bar stands in the page's right margin, so it covers no button or card at the content's edge.
  const int barWidth = bar_->sizeHint().width();
  // QRect::right() is the last pixel inside, hence the 1. At width 1200 with spacing 24,
  // area.right() is 1175 and the gutter 24, so a bar 10 wide starts at 1176 + 7 = 1183.
  const int gutter = width() - area.right() - 1;
  bar_->setGeometry(area.right() + 1 + std::max(0, (gutter - barWidth) / 2), area.top(), barWidth, area.height());
}

void DesktopPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The stored offset comes back once the content has been laid out.
  QTimer::singleShot(0, this, [self = QPointer<DesktopPage>(this)] {
    if (self) self->restoreOffset();
  });
}

void DesktopPage::restoreOffset() {
  // Restores once in the page's life. If the page is hidden again before the timer fires,
  // restored_ stays false and the next show tries again.
  if (restored_ || !isVisible()) return;
  restored_ = true;
  auto* bucket = PageStorageBucket::of(this);
  const QVariant stored = bucket ? bucket->read(scrollKey()) : QVariant();
  // The scroll bar clamps the value, so an offset stored for longer content ends at the bottom.
  if (stored.isValid()) scroll_->verticalScrollBar()->setValue(stored.toInt());
}

// Leaving the layout does not change the parent, so setParent(nullptr) is what ends content_'s
// ownership. The caller then owns the child; without one the result is null.
QWidget* DesktopPage::takeChild() {
  QWidget* child = child_;
  if (child) {
    content_->layout()->removeWidget(child);
    child->setParent(nullptr);
  }
  child_ = nullptr;
  return child;
}

}  // namespace carvelo
