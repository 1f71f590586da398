/*
 * Shows one of two pages, chosen once in the constructor from the kind of workspace. A database
 * workspace gets the local sync panel, which runs itself from then on. Otherwise a simulator card
 * is built: its retry button passes the error switch to the scope's demo controller, and that
 * controller's changed signal leads back to rebuild, which redraws the card. The simulator's
 * widgets and demo_ are null on the local page, so rebuild must run only on the other one.
 */
#include "features/sync/demo_sync_screen.h"

#include "app/app_scope.h"
#include "features/sync/local_sync_workspace_panel.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

QString demoSyncStatusText(DemoSyncStatus status) {
  // Without a default label, compilers that check enum switches can report a status added later.
  // notConnected leaves the switch for the shared return, which also covers a value outside the
  // enum.
  switch (status) {
    case DemoSyncStatus::pending:
      return QStringLiteral("Pending \u2014 simulated check");
    case DemoSyncStatus::error:
      return QStringLiteral("Error \u2014 simulated service failure");
    case DemoSyncStatus::notConnected:
      break;
  }
  return QStringLiteral("Not Connected");
}

DemoSyncScreen::DemoSyncScreen(AppScope& scope, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("demo-sync-screen"));
  const bool database = scope.workspaceCapabilities().kind == WorkspaceCapabilities::Kind::database;
  pageId_ = database ? QStringLiteral("local-sync") : QStringLiteral("demo-sync");

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  column->addWidget(new ApplicationPageHeader(kTitle, database ? kLocalSubtitle : kDemoSubtitle));
  if (database) {
    localPanel_ = new LocalSyncWorkspacePanel(scope);
    column->addWidget(localPanel_);
  } else {
    // Set only on this branch, so a non-null demo_ marks the simulator page further down.
    demo_ = &scope.demoSyncProvider();
    column->addWidget(buildSimulator());
  }
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(pageId_, content));
  // The changed signal tells only of later changes, so the first state is drawn by hand.
  // buildSimulator has to run before this, as rebuild uses the widgets it makes.
  if (demo_) {
    connect(demo_, &DemoSyncController::changed, this, &DemoSyncScreen::rebuild);
    rebuild();
  }
}

// Creates the card with an empty status line and leaves the state-dependent parts to rebuild.
QWidget* DemoSyncScreen::buildSimulator() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new StatusBadge(QStringLiteral("Demo Mode"), QColor::fromRgba(colors::primary)), 0, Qt::AlignLeft);
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("demo-sync-status"));
  applyTextStyle(status_, textStyle(TextRole::titleMedium));
  column->addWidget(status_);
  column->addWidget(paragraphLabel(kDemoNote, QStringLiteral("demo-sync-note")));

  switch_ = new QCheckBox(QStringLiteral("Simulate a connection error"));
  switch_->setObjectName(QStringLiteral("demo-sync-simulate-error"));
  // Flipping the switch only stores the choice; the shown status stays as it is until the next
  // retry.
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) { simulateError_ = on; });
  column->addWidget(switch_);
  QLabel* hint =
      paragraphLabel(QStringLiteral("Developer demonstration only"), QStringLiteral("demo-sync-switch-note"));
  setTextColor(hint, QColor::fromRgba(colors::muted));
  column->addWidget(hint);

  progress_ = busyBar(QStringLiteral("demo-sync-progress"));
  column->addWidget(progress_);

  retry_ = makeButton(QStringLiteral("Retry demo check"), ButtonKind::filled,
                      {.objectName = QStringLiteral("demo-sync-retry"), .icon = QStringLiteral("refresh")});
  // The flag is read at the click, not when connecting: switching on and then clicking calls
  // retry(true).
  connect(retry_, &QPushButton::clicked, this, [this] { demo_->retry(simulateError_); });
  column->addWidget(retry_, 0, Qt::AlignLeft);

  auto* card = new VelCard(content, QMargins(20, 20, 20, 20));
  card->setObjectName(QStringLiteral("demo-sync-card"));
  return card;
}

// While a check is pending the bar shows and both controls are locked, so the page cannot start a
// second check or change the choice midway. In the other two states the bar is hidden and both
// controls work.
void DemoSyncScreen::rebuild() {
  const bool pending = demo_->status() == DemoSyncStatus::pending;
  status_->setText(demoSyncStatusText(demo_->status()));
  switch_->setEnabled(!pending);
  progress_->setVisible(pending);
  retry_->setEnabled(!pending);
}

}  // namespace carvelo
