/*
 * Puts a page's child into a vertical scroll area and keeps the scroll offset across rebuilds of
 * the page. The constructor builds the frame and ties the scroll bar to the page storage: a
 * changed value is written under the page's key, and a changed range triggers reading it back.
 * Without a storage bucket the page scrolls but remembers nothing.
 */
#include "ui/design_system/mobile_content_page.h"

#include "ui/design_system/page_scroll_area.h"
#include "ui/design_system/page_storage.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace carvelo {

MobileContentPage::MobileContentPage(const QString& pageId, QWidget* child, QWidget* parent)
    : QWidget(parent), pageId_(pageId), child_(child), scroll_(new PageScrollArea) {
  setObjectName(storageKey());
  auto* content = new QWidget;
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(16, 16, 16, 28);
  contentLayout->setSpacing(0);
  if (child_) contentLayout->addWidget(child_);
  // Short content keeps its own height at the top.
  contentLayout->addStretch(1);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Phone scroll bars take no width: the child is the page width minus 32.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content);
  scroll_->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  QScrollBar* bar = scroll_->verticalScrollBar();
  // The offset is restored here because the bar cannot hold it before the content has been laid
  // out. A stored 300 is passed over while the maximum is 0 and applied once it reaches 300 or
  // more.
  connect(bar, &QScrollBar::rangeChanged, this, [this](int, int max) {
    auto* bucket = PageStorageBucket::of(this);
    const QVariant stored = bucket ? bucket->read(storageKey()) : QVariant();
    if (stored.isValid() && stored.toInt() <= max) scroll_->verticalScrollBar()->setValue(stored.toInt());
  });
  connect(bar, &QScrollBar::sliderMoved, this, [] {
    // Dragging the content puts the on-screen keyboard away.
    if (QGuiApplication::inputMethod()->isVisible()) QGuiApplication::inputMethod()->hide();
  });
  connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
    if (auto* bucket = PageStorageBucket::of(this)) bucket->write(storageKey(), value);
  });
}

// Hands the child to the caller, who then owns it, as it no longer has a parent to delete it. A
// second call returns null.
QWidget* MobileContentPage::takeChild() {
  QWidget* child = child_;
  if (child) {
    scroll_->widget()->layout()->removeWidget(child);  // the stretch stays
    child->setParent(nullptr);
  }
  child_ = nullptr;
  return child;
}

}  // namespace carvelo
