/*
 * Exercises the local sync controller without widgets, against a real SQLite workspace file and a
 * scripted sign-in service. Creating the controller starts a background status read, so journal
 * rows go in by SQL beforehand and tests wait for the state to leave pending before they check
 * lines and rows. Both dialogs are replaced by promises that the test completes itself, which lets
 * it stop a conflict flow between its steps.
 */
#include "features/sync/local_sync_panel_controller.h"

#include "sync_panel_test_support.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <memory>
#include <optional>
#include <vector>

namespace carvelo {
namespace local_sync_panel_controller_test {

using testing::waitUntil;
using State = LocalSyncPanelController::StatusState;

// Joins title and detail with '|' so that one vector comparison checks both texts and the row
// order.
std::vector<QString> titlesOf(const SyncRowsModel& model) {
  std::vector<QString> titles;
  for (const SyncRow& row : model.rows()) titles.push_back(row.title + QLatin1Char('|') + row.detail);
  return titles;
}

class LocalSyncPanelControllerTest : public testing::SyncPanelFixture {
 protected:
  // Builds the controller on the first call only; `configured` is ignored after that. A test that
  // needs another path_ or no sign-in configuration must arrange it before or in that first call.
  LocalSyncPanelController& controller(bool configured = true) {
    if (!controller_) {
      // Must come before reads(), which calls scope() with its default and would otherwise create
      // a configured scope whatever the argument says.
      scope(configured);
      LocalSyncPanelController::Dialogs dialogs;
      // The future stays unfinished until the test completes evidenceAnswer. A QPromise finishes
      // only once, so a test can answer each dialog a single time.
      dialogs.showEvidence = [this](const Json& evidence) {
        shownEvidence.push_back(evidence);
        return evidenceAnswer.future();
      };
      dialogs.askReviewReason = [this] {
        ++reasonQuestions;
        return reasonAnswer.future();
      };
      controller_ = std::make_unique<LocalSyncPanelController>(
          reads(), [this] { return scope().identitySessionProvider(); }, dialogs);
    }
    return *controller_;
  }

  // Needs a controller already made. After a reload it works only because reload() sets pending
  // before it returns; otherwise the old state would end the wait at once.
  void waitForStatus() {
    waitUntil([this] { return controller_->statusState() != State::pending; });
  }

  void signIn() {
    client_->respondJson(200, testing::signInAnswer("user-1"));
    IdentitySession* identity = controller().identity();
    ASSERT_NE(identity, nullptr);
    identity->signIn(QStringLiteral("owner@carvelo.test"), QStringLiteral("secret"));
    // An identity alone is not enough: the session must also be idle, or a following action could
    // meet a sign-in still under way.
    waitUntil([identity] { return identity->identity().has_value() && !identity->busy(); });
  }

  // The controller's identity callback reaches into the scope, so the controller goes before the
  // base class resets that scope.
  void TearDown() override {
    controller_.reset();
    SyncPanelFixture::TearDown();
  }

  std::unique_ptr<LocalSyncPanelController> controller_;
  std::vector<Json> shownEvidence;
  QPromise<bool> evidenceAnswer;
  QPromise<std::optional<QString>> reasonAnswer;
  int reasonQuestions = 0;
};

TEST_F(LocalSyncPanelControllerTest, ANewWorkspaceIsProvisionedOnceAndThenShowsAnEmptyStatus) {
  LocalSyncPanelController& panel = controller();
  EXPECT_EQ(panel.statusState(), State::pending);
  waitForStatus();
  ASSERT_EQ(panel.statusState(), State::loaded);
  // The test never calls the fixture's provision(), so this single run was started by the
  // controller and counted by the wrapper in reads().
  EXPECT_EQ(provisions(), 1);
  EXPECT_EQ(panel.shopLine(), "Shop: shop-a");
  EXPECT_TRUE(panel.deviceLine().startsWith(QStringLiteral("Device: ")));
  // The test fixes no device id, so it checks only that something follows the label.
  EXPECT_GT(panel.deviceLine().size(), QStringLiteral("Device: ").size());
  EXPECT_EQ(panel.operationsLine(), "Local operations: ");
  EXPECT_EQ(panel.lastSyncLine(), "Last successful reconciliation: Never");
  EXPECT_EQ(panel.bootstrapLine(), "");
  EXPECT_EQ(panel.operations()->rowCount(), 0);
  EXPECT_EQ(panel.conflicts()->rowCount(), 0);
  EXPECT_EQ(panel.downloadLabel(), LocalSyncPanelController::kDownloadLabel);
  EXPECT_FALSE(panel.serviceActionsEnabled());

  // A reload of a provisioned workspace provisions nothing more.
  panel.reload();
  waitForStatus();
  EXPECT_EQ(provisions(), 1);
}

TEST_F(LocalSyncPanelControllerTest, TheStatusCardFollowsTheJournal) {
  provision();
  // Three operations share one creation time: op-3 is pending with an error, the other two are
  // accepted, which gives the counts 2 and 1 below. The device id comes from the metadata that
  // provision() wrote, so that call has to run first. The outbox is filled from local_operation
  // and so comes after it.
  sql("INSERT INTO local_operation(id, fingerprint, type, created_at, actor_id, device_id, payload) "
      "SELECT 'op-' || n, 'f', 'sale.confirm', '2026-12-16T05:00:00.000Z', 'actor-1', "
      "(SELECT value FROM metadata WHERE key='deviceId'), '{}' FROM (SELECT 1 AS n UNION SELECT 2 UNION SELECT 3);"
      "INSERT INTO outbox(operation_id, shop_id, device_id, state, last_error) "
      "SELECT id, 'shop-a', device_id, CASE id WHEN 'op-3' THEN 'pending' ELSE 'accepted' END, "
      "CASE id WHEN 'op-3' THEN 'HTTP_503' END FROM local_operation ORDER BY id;"
      "INSERT INTO conflict(id, operation_id, code, details, created_at) "
      "VALUES('c-1', 'wire-9', 'VERSION_CONFLICT', '{}', '2026-12-16T06:00:00.000Z');"
      "INSERT INTO bootstrap_state(id, status) VALUES(1, 'building');"
      "INSERT INTO metadata(key, value) VALUES('lastSuccessfulSync', '2026-12-16T05:03:00.000Z')");
  LocalSyncPanelController& panel = controller();
  waitForStatus();
  EXPECT_EQ(panel.operationsLine(), "Local operations: accepted: 2 \u00b7 pending: 1");
  EXPECT_EQ(panel.lastSyncLine(), "Last successful reconciliation: 2026-12-16T05:03:00.000Z");
  EXPECT_EQ(panel.bootstrapLine(), "Bootstrap: building");
  EXPECT_EQ(panel.downloadLabel(), "Continue pinned rebuild");
  // All three have the same created_at, so this order rests on the tie-break, which puts the last
  // one entered first. The detail is the operation id, a line break, then the last error or a
  // fixed text when there is none.
  EXPECT_EQ(titlesOf(*panel.operations()),
            (std::vector<QString>{"sale.confirm \u00b7 pending|op-3\nHTTP_503",
                                  "sale.confirm \u00b7 accepted|op-2\nNo recorded error",
                                  "sale.confirm \u00b7 accepted|op-1\nNo recorded error"}));
  EXPECT_EQ(titlesOf(*panel.conflicts()), (std::vector<QString>{"VERSION_CONFLICT \u00b7 open|wire-9"}));
  EXPECT_EQ(panel.conflicts()->rows().front().key, "c-1");
  // The fixture's provision() writes directly and is not counted, so 0 means the controller found
  // the workspace ready and ran nothing.
  EXPECT_EQ(provisions(), 0);
}

TEST_F(LocalSyncPanelControllerTest, AnUnreadableWorkspaceFailsAndRetryingResetsNothing) {
  // SQLite creates a missing file but not a missing folder, so opening fails here instead of
  // making a new workspace.
  path_ = dir_.filePath(QStringLiteral("absent/workspace.sqlite"));
  LocalSyncPanelController& panel = controller();
  waitForStatus();
  EXPECT_EQ(panel.statusState(), State::failed);
  EXPECT_FALSE(panel.status());
  panel.reload();
  EXPECT_EQ(panel.statusState(), State::pending);
  waitForStatus();
  EXPECT_EQ(panel.statusState(), State::failed);
}

TEST_F(LocalSyncPanelControllerTest, WithoutASignInConfigurationThereIsNoIdentityController) {
  EXPECT_EQ(controller(false).identity(), nullptr);
  waitForStatus();
  // The same controller as above, since the argument counts only once. Its status loads although
  // it has no identity session.
  EXPECT_EQ(controller().statusState(), State::loaded);
}

TEST_F(LocalSyncPanelControllerTest, TheAuthorizeActionFailsWithTheFixedMessageAndSendsNothing) {
  provision();
  LocalSyncPanelController& panel = controller();
  signIn();
  ASSERT_TRUE(panel.identity()->hasFreshIdentity());
  // Counted after the sign-in, whose own request is thereby left out. An equal count at the end
  // shows that the action sent nothing.
  const qsizetype sent = client_->requests().size();

  ASSERT_TRUE(panel.deviceRequest());
  // The first pair of parentheses fetches the action, the second starts it.
  QFuture<void> request = panel.deviceRequest()();
  // While it runs: busy, no device request for the identity card, refresh disabled.
  EXPECT_TRUE(panel.busy());
  EXPECT_FALSE(panel.deviceRequest());
  EXPECT_FALSE(panel.refreshEnabled());
  EXPECT_FALSE(panel.message());
  waitUntil([&] { return request.isFinished(); });
  // Would rethrow an exception stored in the future; the failure is reported through message()
  // instead.
  request.waitForFinished();  // never fails
  EXPECT_FALSE(panel.busy());
  EXPECT_EQ(panel.message(), LocalSyncPanelController::kFailed);
  // A fresh status read follows.
  EXPECT_EQ(panel.statusState(), State::pending);
  waitForStatus();
  EXPECT_EQ(panel.statusState(), State::loaded);
  EXPECT_EQ(client_->requests().size(), sent);
  EXPECT_TRUE(panel.deviceRequest());
}

TEST_F(LocalSyncPanelControllerTest, ActionsAreSingleFlight) {
  provision();
  LocalSyncPanelController& panel = controller();
  waitForStatus();
  QFuture<void> first = panel.authorize();
  QFuture<void> second = panel.authorize();
  // The call made while the first still runs gets a finished future at once, so a caller must not
  // take that as the end of the running action.
  EXPECT_TRUE(second.isFinished());
  waitUntil([&] { return first.isFinished(); });
  EXPECT_EQ(panel.message(), LocalSyncPanelController::kFailed);
}

TEST_F(LocalSyncPanelControllerTest, AConflictOpensItsEvidenceAndAReviewIsRecorded) {
  provision();
  sql("INSERT INTO conflict(id, operation_id, code, details, created_at) "
      "VALUES('c-1', 'wire-9', 'VERSION_CONFLICT', '{}', '2026-12-16T06:00:00.000Z')");
  LocalSyncPanelController& panel = controller();
  waitForStatus();

  panel.openConflict(QStringLiteral("c-1"));
  // The evidence is read in the background before the dialog is asked for, so the call has to be
  // awaited.
  waitUntil([&] { return !shownEvidence.empty(); });
  EXPECT_EQ(shownEvidence.front().at("id"), "c-1");
  EXPECT_EQ(shownEvidence.front().at("code"), "VERSION_CONFLICT");
  // The evidence dialog has not been answered yet, and the reason may be asked for only after a
  // true answer.
  EXPECT_EQ(reasonQuestions, 0);
  evidenceAnswer.start();
  evidenceAnswer.addResult(true);
  evidenceAnswer.finish();
  waitUntil([&] { return reasonQuestions == 1; });

  reasonAnswer.start();
  reasonAnswer.addResult(QStringLiteral("  Stock counted twice "));
  reasonAnswer.finish();
  // Waits for both, so that the checks below run after the action has ended and not merely after
  // its message was set.
  waitUntil([&] { return panel.message().has_value() && !panel.busy(); });
  const QString message = *panel.message();
  EXPECT_TRUE(message.startsWith(QStringLiteral("Review "))) << message.toStdString();
  EXPECT_TRUE(
      message.endsWith(QStringLiteral(" recorded. Authorized financial correction and approval are still required.")));
  // "Review " takes 7 characters and the id the next 36, the length of a hyphenated UUID, so
  // mid(7, 36) cuts the id out of the message.
  const QString id = message.mid(7, 36);
  testing::Inspector inspector(path_);
  // Looks up the row by the id shown to the user. The answer had spaces around it and the stored
  // reason has none, so trimming happens between the dialog and the table.
  EXPECT_EQ(
      inspector.text(
          ("SELECT conflict_id || '|' || reason FROM correction_review WHERE id='" + id.toStdString() + "'").c_str()),
      "c-1|Stock counted twice");
}

TEST_F(LocalSyncPanelControllerTest, AFailedReviewOrEvidenceReadShowsOnlyWhatItShould) {
  provision();
  LocalSyncPanelController& panel = controller();
  waitForStatus();
  // An unknown conflict's evidence opens nothing and says nothing.
  panel.openConflict(QStringLiteral("c-missing"));
  // A failed evidence read gives no signal to wait for. The reload and the settled events give it
  // time to land before the checks that nothing was shown.
  panel.reload();
  waitForStatus();
  testing::settleEvents();
  EXPECT_TRUE(shownEvidence.empty());
  EXPECT_FALSE(panel.message());

  // A review the data layer refuses ends with the one failure message.
  panel.requestReview(QStringLiteral("c-missing"));
  // requestReview() goes to the reason question without showing evidence, so only this promise
  // needs an answer.
  reasonAnswer.start();
  reasonAnswer.addResult(QStringLiteral("Counted twice"));
  reasonAnswer.finish();
  waitUntil([&] { return panel.message().has_value() && !panel.busy(); });
  EXPECT_EQ(panel.message(), LocalSyncPanelController::kFailed);
  // The refused review must leave no row behind, not just report a failure.
  EXPECT_EQ(testing::Inspector(path_).text("SELECT COUNT(*) FROM correction_review"), "0");
}

TEST_F(LocalSyncPanelControllerTest, ResultsAfterThePanelIsGoneAreDropped) {
  provision();
  controller();
  // Destroys the controller without waiting for its first status read, which may still be running.
  // TearDown waits for that read through the tracked futures before the folder goes.
  controller_.reset();
  testing::settleEvents();
  // Nothing ran into the destroyed controller; the scope still answers.
  EXPECT_NE(localSyncReadsOf(scope()), std::nullopt);
}

}  // namespace local_sync_panel_controller_test
}  // namespace carvelo
