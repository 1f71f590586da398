/*
 * Switches a dashboard between its loading, failure and content widgets as the controller's page
 * changes. The constructor only places the first two and connects the signal; refresh() does the
 * rest, building content through the supplied function when a different snapshot arrives.
 */
#include "features/dashboard/dashboard_body.h"

#include "features/dashboard/dashboard_controller.h"

#include <QVBoxLayout>

namespace carvelo {

DashboardBody::DashboardBody(DashboardController& controller, QWidget* loading, QWidget* failure, Build build,
                             QWidget* parent)
    : QWidget(parent), controller_(controller), loading_(loading), failure_(failure), build_(std::move(build)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(loading_);
  layout_->addWidget(failure_);
  layout_->addStretch(1);
  connect(&controller_, &DashboardController::pageChanged, this, &DashboardBody::refresh);
}

QWidget* DashboardBody::content() const { return content_; }

void DashboardBody::refresh() {
  using Kind = SnapshotPageState::Kind;
  const SnapshotPageState& page = controller_.page();
  const DashboardSummary* summary = controller_.summary();
  const bool loaded = page.kind == Kind::loaded && summary;
  // Content already built for this snapshot is reused, even after a spell of loading or failure,
  // because shown_ and the hidden widget are both kept.
  if (loaded && page.snapshot != shown_) {
    shown_ = page.snapshot;
    // The new content goes in before the old leaves, so the page keeps its
    // height and its scroll offset.
    QWidget* next = build_(*summary);
    layout_->insertWidget(0, next);
    if (content_) {
      content_->hide();
      content_->deleteLater();
    }
    content_ = next;
    // Sent before the visibility updates below, so listeners may still find the loading part
    // showing.
    emit contentBuilt();
  }
  loading_->setVisible(page.kind == Kind::loading);
  failure_->setVisible(page.kind == Kind::failed);
  if (content_) content_->setVisible(loaded);
}

}  // namespace carvelo
