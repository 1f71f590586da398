/*
 * Lays out the local sync panel and redraws it from its controller, which holds the state and does
 * the work. Construction creates the controller first, because the cards take their identity, row
 * models and click targets from it. After that, clicks call the controller, it emits changed, and
 * rebuild copies its state into the widgets. The reads, the identity source and the dialogs can be
 * passed in; the scope constructor derives the first two from the application scope.
 */
#include "features/sync/local_sync_workspace_panel.h"

#include "app/app_scope.h"
#include "features/sync/auth_session_panel.h"
#include "features/sync/conflict_review_dialogs.h"
#include "features/sync/sync_rows_model.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

constexpr QMargins kPanelCardPadding(20, 20, 20, 20);

// Fills only the empty slots, each on its own, so a caller can replace one dialog and keep the
// other. The defaults use the panel as context and so open over its window.
LocalSyncPanelController::Dialogs withOwnDialogs(LocalSyncPanelController::Dialogs dialogs, QWidget* panel) {
  if (!dialogs.showEvidence) {
    dialogs.showEvidence = [panel](const Json& evidence) { return showConflictEvidence(panel, evidence); };
  }
  if (!dialogs.askReviewReason) dialogs.askReviewReason = [panel] { return askReviewReason(panel); };
  return dialogs;
}

}  // namespace

LocalSyncWorkspacePanel::LocalSyncWorkspacePanel(AppScope& scope, LocalSyncPanelController::Dialogs dialogs,
                                                 QWidget* parent)
    : LocalSyncWorkspacePanel(
          localSyncReadsOf(scope).value_or(LocalSyncReads{}), [&scope] { return scope.identitySessionProvider(); },
          std::move(dialogs), parent) {}

LocalSyncWorkspacePanel::LocalSyncWorkspacePanel(LocalSyncReads reads,
                                                 std::function<std::shared_ptr<IdentitySession>()> identity,
                                                 LocalSyncPanelController::Dialogs dialogs, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("local-sync-panel"));
  // Must come before the build methods, which read controller_. As a child of the panel it is
  // destroyed along with it.
  controller_ = new LocalSyncPanelController(std::move(reads), std::move(identity),
                                             withOwnDialogs(std::move(dialogs), this), this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(buildIdentityCard());

  statusProgress_ = busyBar(QStringLiteral("local-sync-status-progress"));
  column->addWidget(statusProgress_);
  retry_ = makeButton(LocalSyncPanelController::kRetryLabel, ButtonKind::text,
                      {.objectName = QStringLiteral("local-sync-retry")});
  connect(retry_, &QPushButton::clicked, controller_, &LocalSyncPanelController::reload);
  auto* retryContent = new QWidget;
  auto* retryRow = new QHBoxLayout(retryContent);
  retryRow->setContentsMargins(0, 0, 0, 0);
  retryRow->addWidget(retry_);
  retryRow->addStretch();
  // The button sits in a card of its own because the status card is hidden after a failed read,
  // and its refresh button with it.
  retryCard_ = new VelCard(retryContent, kPanelCardPadding);
  column->addWidget(retryCard_);
  statusCard_ = new VelCard(buildStatusCard(), kPanelCardPadding);
  statusCard_->setObjectName(QStringLiteral("local-sync-status-card"));
  column->addWidget(statusCard_);

  busyProgress_ = busyBar(QStringLiteral("local-sync-busy"));
  column->addWidget(busyProgress_);
  // Stays outside the status card, so the feedback of an action remains in view while the reload
  // after it hides that card.
  message_ = paragraphLabel(QString(), QStringLiteral("local-sync-message"));
  column->addWidget(message_);
  column->addStretch();

  connect(controller_, &LocalSyncPanelController::changed, this, &LocalSyncWorkspacePanel::rebuild);
  // The controller has already begun its first read and emitted changed before the connection
  // above existed, so the first drawing is done by hand.
  rebuild();
}

// The choice between sign-in panel and notice is made once. That is enough, because the controller
// settles its identity in its constructor and does not replace it. Only one of identityPanel_ and
// notConfigured_ is set, and rebuild tests the first for null.
QWidget* LocalSyncWorkspacePanel::buildIdentityCard() {
  QWidget* content;
  if (IdentitySession* identity = controller_->identity()) {
    identityPanel_ = new AuthSessionPanel(*identity, controller_->deviceRequest());
    content = identityPanel_;
  } else {
    notConfigured_ = paragraphLabel(LocalSyncPanelController::kNotConfigured, QStringLiteral("local-sync-no-sign-in"));
    content = notConfigured_;
  }
  auto* card = new VelCard(content, kPanelCardPadding);
  card->setObjectName(QStringLiteral("local-sync-identity-card"));
  return card;
}

// Creates the text lines empty; rebuild fills them once a status is loaded. The shop and device
// lines are made selectable, unlike the other lines.
QWidget* LocalSyncWorkspacePanel::buildStatusCard() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(new StatusBadge(LocalSyncPanelController::kBadge, StatusTone::warning), 0, Qt::AlignLeft);
  shop_ = selectableParagraph(QString(), QStringLiteral("local-sync-shop"));
  device_ = selectableParagraph(QString(), QStringLiteral("local-sync-device"));
  operationsLine_ = paragraphLabel(QString(), QStringLiteral("local-sync-operations-line"));
  lastSync_ = paragraphLabel(QString(), QStringLiteral("local-sync-last-sync"));
  bootstrap_ = paragraphLabel(QString(), QStringLiteral("local-sync-bootstrap"));
  for (QLabel* line : {shop_, device_, operationsLine_, lastSync_, bootstrap_}) column->addWidget(line);
  QLabel* gate = paragraphLabel(LocalSyncPanelController::kReleaseGate, QStringLiteral("local-sync-release-gate"));
  setTextColor(gate, QColor::fromRgba(colors::muted));
  column->addWidget(gate);

  refresh_ = makeButton(LocalSyncPanelController::kRefreshLabel, ButtonKind::outlined,
                        {.objectName = QStringLiteral("local-sync-refresh"), .icon = QStringLiteral("refresh")});
  // Reload bypasses run, so a refresh neither sets busy nor clears the feedback line.
  connect(refresh_, &QPushButton::clicked, controller_, &LocalSyncPanelController::reload);
  recheck_ = makeButton(LocalSyncPanelController::kRecheckLabel, ButtonKind::outlined,
                        {.objectName = QStringLiteral("local-sync-recheck")});
  download_ = makeButton(LocalSyncPanelController::kDownloadLabel, ButtonKind::outlined,
                         {.objectName = QStringLiteral("local-sync-download")});
  revoke_ = makeButton(LocalSyncPanelController::kRevokeLabel, ButtonKind::outlined,
                       {.objectName = QStringLiteral("local-sync-revoke")});
  // Applied after makeButton, so the destructive style replaces the outlined one for this button
  // alone.
  applyButtonStyle(revoke_, carveloDestructiveOutlinedButtonStyle());
  syncNow_ = makeButton(LocalSyncPanelController::kSyncNowLabel, ButtonKind::filled,
                        {.objectName = QStringLiteral("local-sync-sync-now")});
  auto* buttons = new QWidget;
  auto* flow = new FlowLayout(buttons);
  flow->setContentsMargins(0, 4, 0, 4);
  for (QPushButton* button : {refresh_, recheck_, download_, revoke_, syncNow_}) flow->addWidget(button);
  column->addWidget(buttons);

  column->addSpacing(8);
  column->addWidget(new SectionHeading(LocalSyncPanelController::kOperationsHeading));
  // The view reads the controller's own model, so new rows reach it through the model; rebuild
  // only decides whether the list is visible.
  operationsView_ = new SyncRowsView(controller_->operations(), false);
  operationsView_->setObjectName(QStringLiteral("local-sync-operations"));
  column->addWidget(operationsView_);
  noOperations_ = paragraphLabel(LocalSyncPanelController::kNoOperations, QStringLiteral("local-sync-no-operations"));
  column->addWidget(noOperations_);

  column->addSpacing(8);
  column->addWidget(new SectionHeading(LocalSyncPanelController::kConflictsHeading));
  conflictsView_ = new SyncRowsView(controller_->conflicts(), true);
  conflictsView_->setObjectName(QStringLiteral("local-sync-conflicts"));
  // Only the conflict list is connected. Activating a row starts the evidence read, even while an
  // action is busy.
  connect(conflictsView_, &SyncRowsView::rowActivated, controller_, &LocalSyncPanelController::openConflict);
  column->addWidget(conflictsView_);
  noConflicts_ = paragraphLabel(LocalSyncPanelController::kNoConflicts, QStringLiteral("local-sync-no-conflicts"));
  column->addWidget(noConflicts_);
  return content;
}

// Safe to repeat at any time after construction, since it derives the widgets' state from the
// controller without changing the controller's own. It runs on each changed signal, including
// those passed on from the identity session.
void LocalSyncWorkspacePanel::rebuild() {
  const LocalSyncPanelController& c = *controller_;
  // Handed over anew each time because the controller returns an empty function while busy; after
  // the action the next pass supplies a working one again.
  if (identityPanel_) identityPanel_->controller()->setDeviceRequest(controller_->deviceRequest());

  const auto state = c.statusState();
  // Exactly one of bar, retry card and status card is visible, as the three tests cover the three
  // states.
  statusProgress_->setVisible(state == LocalSyncPanelController::StatusState::pending);
  retryCard_->setVisible(state == LocalSyncPanelController::StatusState::failed);
  statusCard_->setVisible(state == LocalSyncPanelController::StatusState::loaded);
  // In the other states the card is hidden and its old texts stay unseen, so they need no
  // clearing.
  if (state == LocalSyncPanelController::StatusState::loaded) {
    shop_->setText(c.shopLine());
    device_->setText(c.deviceLine());
    operationsLine_->setText(c.operationsLine());
    lastSync_->setText(c.lastSyncLine());
    bootstrap_->setText(c.bootstrapLine());
    bootstrap_->setVisible(!c.bootstrapLine().isEmpty());
    download_->setText(c.downloadLabel());
    // List and empty note exclude each other: 0 rows show the note, 1 or more show the list.
    noOperations_->setVisible(controller_->operations()->rowCount() == 0);
    operationsView_->setVisible(controller_->operations()->rowCount() > 0);
    noConflicts_->setVisible(controller_->conflicts()->rowCount() == 0);
    conflictsView_->setVisible(controller_->conflicts()->rowCount() > 0);
  }
  refresh_->setEnabled(c.refreshEnabled());
  // One answer covers all four buttons. It is false at present, so they stay disabled whether or
  // not an action runs.
  for (QPushButton* button : {recheck_, download_, revoke_, syncNow_}) button->setEnabled(c.serviceActionsEnabled());
  busyProgress_->setVisible(c.busy());

  const QString message = c.message().value_or(QString());
  // Compared before setText, because afterwards the two texts would always be equal.
  const bool fresh = message_->text() != message;
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  // Screen readers are alerted only to a new, non-empty message that is really on screen. After a
  // failed action the reload emits changed again with the same text, which is not announced twice.
  // The next action first clears the line, so the same failure then counts as new.
  if (fresh && !message.isEmpty() && message_->isVisible()) {
    QAccessibleEvent event(message_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace carvelo
