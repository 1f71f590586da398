/*
 * Tests the workspace panel through its widgets, over the local sync controller, a SQLite file and
 * a scripted sign-in service. The first panel() call builds the panel and starts a status read, so
 * path_ and any journal rows have to be in place before it. A progress bar shows until the read
 * ends, then either the status card or the retry button. Input goes through real buttons, fields
 * and row clicks, and results are mostly read back from what is visible.
 */
#include "features/sync/local_sync_workspace_panel.h"

#include "features/sync/auth_session_panel.h"
#include "features/sync/sync_rows_model.h"
#include "sync_panel_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTest>

namespace carvelo {
namespace local_sync_workspace_panel_test {

using testing::waitUntil;
using State = LocalSyncPanelController::StatusState;

// Looks for a label with exactly this text below root. isVisibleTo(&root) asks whether it would
// show if root did, so a hidden parent in between rules the label out while root's own visibility
// does not matter.
bool showsText(const QWidget& root, const QString& text) {
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisibleTo(&root)) return true;
  }
  return false;
}

class LocalSyncWorkspacePanelTest : public testing::SyncPanelFixture {
 protected:
  LocalSyncWorkspacePanel& panel(bool configured = true) {
    if (!panel_) {
      LocalSyncPanelController::Dialogs dialogs;
      // Notes the conflict id, then answers false at once. No askReviewReason is set in this
      // fixture, so opening evidence must not lead on to a review.
      dialogs.showEvidence = [this](const Json& evidence) {
        opened.push_back(evidence.at("id").get<std::string>());
        QPromise<bool> no;
        no.start();
        no.addResult(false);
        no.finish();
        return no.future();
      };
      // Fixes the identity configuration before reads() can create the scope with its default.
      scope(configured);
      panel_ = std::make_unique<LocalSyncWorkspacePanel>(
          reads(), [this] { return scope().identitySessionProvider(); }, dialogs);
      panel_->resize(900, 1400);
      panel_->show();
    }
    return *panel_;
  }
  void waitForStatus() {
    waitUntil([this] { return panel_->controller()->statusState() != State::pending; });
  }
  void TearDown() override {
    // The panel and its controller use the scope, so they must be gone before the base class
    // destroys it.
    panel_.reset();
    SyncPanelFixture::TearDown();
  }

  std::unique_ptr<LocalSyncWorkspacePanel> panel_;
  std::vector<std::string> opened;
};

TEST_F(LocalSyncWorkspacePanelTest, ShowsAProgressBarThenTheStatusCardOfANewWorkspace) {
  LocalSyncWorkspacePanel& shown = panel();
  // No events have run since the panel was built, so the background result cannot have reached it
  // yet.
  EXPECT_TRUE(shown.statusProgress()->isVisible());
  EXPECT_FALSE(shown.statusCard()->isVisible());
  waitForStatus();
  EXPECT_FALSE(shown.statusProgress()->isVisible());
  ASSERT_TRUE(shown.statusCard()->isVisible());
  for (const QString& text :
       {QStringLiteral("Shop: shop-a"), QStringLiteral("Local operations: "),
        QStringLiteral("Last successful reconciliation: Never"), LocalSyncPanelController::kReleaseGate,
        LocalSyncPanelController::kNoOperations, LocalSyncPanelController::kNoConflicts}) {
    EXPECT_TRUE(showsText(shown, text)) << text.toStdString();
  }
  // The bootstrap label exists even when there is no bootstrap state; it is hidden, not left out,
  // so it is found by object name.
  EXPECT_FALSE(shown.findChild<QLabel*>(QStringLiteral("local-sync-bootstrap"))->isVisible());
  EXPECT_TRUE(shown.refreshButton()->isEnabled());
  // These four stay disabled even with a loaded status, while refreshing remains possible because
  // it reads the local workspace.
  for (QPushButton* button :
       {shown.recheckButton(), shown.downloadButton(), shown.revokeButton(), shown.syncNowButton()}) {
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
  }
  EXPECT_EQ(shown.downloadButton()->text(), "Download to empty workspace");
  EXPECT_FALSE(shown.busyProgress()->isVisible());
  EXPECT_FALSE(shown.messageLabel()->isVisible());
}

TEST_F(LocalSyncWorkspacePanelTest, ABuildingReplicaContinuesItsPinnedRebuild) {
  provision();
  sql("INSERT INTO bootstrap_state(id, status) VALUES(1, 'building')");
  LocalSyncWorkspacePanel& shown = panel();
  waitForStatus();
  EXPECT_EQ(shown.downloadButton()->text(), "Continue pinned rebuild");
  // The bootstrap state changes the button's text but does not enable it.
  EXPECT_FALSE(shown.downloadButton()->isEnabled());
  EXPECT_TRUE(showsText(shown, QStringLiteral("Bootstrap: building")));
}

TEST_F(LocalSyncWorkspacePanelTest, WithoutSignInConfigurationTheIdentityCardSaysSo) {
  LocalSyncWorkspacePanel& shown = panel(false);
  // Checked without waiting for the status: which identity card appears is settled when the panel
  // is built.
  EXPECT_EQ(shown.identityPanel(), nullptr);
  ASSERT_NE(shown.notConfiguredText(), nullptr);
  EXPECT_EQ(shown.notConfiguredText()->text(), LocalSyncPanelController::kNotConfigured);
}

TEST_F(LocalSyncWorkspacePanelTest, RequestingDeviceAuthorizationRunsBusyThenShowsTheFailureAndARefreshedStatus) {
  provision();
  LocalSyncWorkspacePanel& shown = panel();
  waitForStatus();
  AuthSessionPanel* identity = shown.identityPanel();
  ASSERT_NE(identity, nullptr);
  client_->respondJson(200, testing::signInAnswer("user-1"));
  QTest::keyClicks(identity->emailField(), QStringLiteral("owner@carvelo.test"));
  QTest::keyClicks(identity->passwordField(), QStringLiteral("secret"));
  identity->signInButton()->click();
  EXPECT_EQ(identity->passwordField()->text(), "");
  // The sign-in has landed once the button is both shown and enabled; a visible but disabled
  // button would ignore the click below.
  waitUntil([&] { return identity->requestButton()->isVisible() && identity->requestButton()->isEnabled(); });
  const qsizetype sent = client_->requests().size();

  identity->requestButton()->click();
  // While the action runs the request button is gone and refresh is disabled.
  EXPECT_TRUE(shown.busyProgress()->isVisible());
  // Read right after the click, before events run, so the busy state must already be in the
  // widgets.
  EXPECT_FALSE(identity->requestButton()->isVisible());
  EXPECT_FALSE(shown.refreshButton()->isEnabled());
  // The message marks the end of the action. The status is read again after that, so
  // waitForStatus() has to follow this wait and not precede it.
  waitUntil([&] { return shown.messageLabel()->isVisible(); });
  EXPECT_EQ(shown.messageLabel()->text(), LocalSyncPanelController::kFailed);
  waitForStatus();
  EXPECT_TRUE(shown.statusCard()->isVisible());
  EXPECT_TRUE(shown.refreshButton()->isEnabled());
  EXPECT_TRUE(identity->requestButton()->isVisible());
  // The host's request itself never failed.
  EXPECT_FALSE(identity->controller()->requestFailure());
  // The count was taken after the sign-in, so equality means that the authorization sent no
  // request.
  EXPECT_EQ(client_->requests().size(), sent);
}

TEST_F(LocalSyncWorkspacePanelTest, ConflictRowsArePaintedFromTheModelAndOpenTheirEvidence) {
  provision();
  // c-1 has the later creation time and is listed first, which makes c-2 the second row although
  // it was also inserted second.
  sql("INSERT INTO conflict(id, operation_id, code, details, created_at) VALUES"
      "('c-1', 'wire-1', 'VERSION_CONFLICT', '{}', '2026-12-16T06:00:00.000Z'),"
      "('c-2', 'wire-2', 'VERSION_CONFLICT', '{}', '2026-12-16T05:00:00.000Z')");
  LocalSyncWorkspacePanel& shown = panel();
  waitForStatus();
  SyncRowsView* rows = shown.conflictsView();
  ASSERT_TRUE(rows->isVisible());
  EXPECT_EQ(rows->model()->rowCount(), 2);
  // The rows are the model's, painted: no widget of their own.
  EXPECT_TRUE(rows->findChildren<QLabel*>().isEmpty());
  EXPECT_FALSE(showsText(shown, LocalSyncPanelController::kNoConflicts));
  // Rows count from 0, so index 1 is c-2. Opening that one shows that the click is mapped to its
  // own row and not to the first.
  const QRect second = rows->visualRect(rows->model()->index(1, 0));
  // An item view receives its mouse events on the viewport, and visualRect() is given in viewport
  // coordinates, so the click must go there.
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, second.center());
  waitUntil([&] { return !opened.empty(); });
  EXPECT_EQ(opened, std::vector<std::string>{"c-2"});
}

TEST_F(LocalSyncWorkspacePanelTest, AnUnreadableWorkspaceShowsOnlyTheRetryButton) {
  // The folder does not exist, so the file can be neither opened nor created. Set before panel(),
  // since the scope takes the path when it is built.
  path_ = dir_.filePath(QStringLiteral("absent/workspace.sqlite"));
  LocalSyncWorkspacePanel& shown = panel();
  waitForStatus();
  EXPECT_TRUE(shown.retryButton()->isVisible());
  EXPECT_EQ(shown.retryButton()->text(), LocalSyncPanelController::kRetryLabel);
  EXPECT_FALSE(shown.statusCard()->isVisible());
  shown.retryButton()->click();
  // The click itself must bring the progress bar back; the wait below relies on the state being
  // pending again by now.
  EXPECT_TRUE(shown.statusProgress()->isVisible());
  waitForStatus();
  // The second read fails as well, and the button has to be usable for another attempt.
  EXPECT_TRUE(shown.retryButton()->isEnabled());
}

}  // namespace local_sync_workspace_panel_test
}  // namespace carvelo
