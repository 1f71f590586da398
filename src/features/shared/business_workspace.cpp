/*
 * Frames a screen's body with a header, a loading bar and a failure card, and picks which of them
 * to show from the state of the dashboard provider. Each change of the provider runs refresh,
 * which hands a fresh snapshot to the screen's callback and then sets the three visibilities. The
 * last snapshot handed over is remembered and passed back in to judge the next state.
 */
#include "features/shared/business_workspace.h"

#include "app/app_scope.h"
#include "app/followed_state.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/vel_card.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

BusinessWorkspace::BusinessWorkspace(AppScope& scope, const QString& title, const QString& subtitle, QWidget* body,
                                     std::function<void(const SnapshotPtr&)> show, QWidget* parent)
    : BusinessWorkspace(scope, title, subtitle, body, std::move(show), WorkspaceFrame{}, parent) {}

// The scope is held by reference and must outlive this widget. The body must not be null: it is
// moved under the page's content, which then owns it. The frame is read only during construction.
BusinessWorkspace::BusinessWorkspace(AppScope& scope, const QString& title, const QString& subtitle, QWidget* body,
                                     std::function<void(const SnapshotPtr&)> show, const WorkspaceFrame& frame,
                                     QWidget* parent)
    : QWidget(parent), scope_(scope), body_(body), show_(std::move(show)) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new ApplicationPageHeader(title, subtitle, frame.action);
  column->addWidget(header_);
  column->addSpacing(24);

  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("business-loading"));
  // An equal minimum and maximum of 0 makes Qt show a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(160);
  column->addWidget(progress_, 0, Qt::AlignHCenter);

  auto* failure = new QWidget;
  auto* failureColumn = new QVBoxLayout(failure);
  auto* text = new QLabel(frame.failureText);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setVisible(!frame.failureText.isEmpty());
  auto* retry = new QPushButton(frame.retryText);
  retry->setObjectName(QStringLiteral("business-retry"));
  setButtonKind(retry, ButtonKind::text);
  // Only the provider is invalidated; the card stays until refresh sees a state that is no longer
  // failed.
  connect(retry, &QPushButton::clicked, this, [this] { scope_.dashboardProvider().invalidate(); });
  failureColumn->addWidget(text);
  failureColumn->addWidget(retry, 0, Qt::AlignHCenter);
  failure_ = new VelCard(failure, QMargins(20, 20, 20, 20));
  failure_->setObjectName(QStringLiteral("business-failure"));
  column->addWidget(failure_);

  body_->setParent(content);
  column->addWidget(body_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  page_ = new ApplicationPage(frame.pageId.isEmpty() ? title : frame.pageId, content);
  layout->addWidget(page_);

  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &BusinessWorkspace::refresh);
  // Covers a snapshot that is already loaded. The callback can thus run inside this constructor,
  // before the caller has its pointer to the workspace, so whatever it uses must exist by then.
  refresh();
}

void BusinessWorkspace::refresh() {
  // An invalidated reload keeps the last body; a first load, or one that a
  // changed ledger revision started, shows the progress bar.
  const FollowedState<SnapshotPtr> state = followState(scope_.dashboardProvider().value(), shown_);
  if (state.fresh) {
    // Stored before the callback runs, so a refresh started from inside it already compares
    // against the new snapshot.
    shown_ = *state.fresh;
    show_(shown_);
  }
  // Set after the callback, so the body appears with its new content. A failure hides the body but
  // keeps the stored snapshot; once neither flag is set, the body returns even if nothing fresh
  // arrived.
  failure_->setVisible(state.failed);
  progress_->setVisible(state.waiting);
  body_->setVisible(!state.failed && !state.waiting && shown_ != nullptr);
}

}  // namespace carvelo
