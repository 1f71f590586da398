/*
 * Runs the review-reason and conflict-evidence dialogs over a host window and checks what their
 * futures deliver. The asking functions return at once, so a test finds the open dialog among the
 * top-level widgets, clicks in it and then waits for the future. A recorded reason arrives as
 * typed, cancelling or closing gives an empty optional, and the evidence dialog answers true or
 * false by button.
 */
#include "features/sync/conflict_review_dialogs.h"

#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace carvelo {
namespace conflict_review_dialogs_test {

using testing::waitUntil;

// Finds the first visible top-level widget of type T, since the asking functions hand back only a
// future. Hidden ones are skipped, so a dialog closed in an earlier loop pass is not picked up.
// The QPointer turns null once the dialog is deleted, which lets callers test it after events have
// run.
template <typename T>
QPointer<T> openDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

class ConflictReviewDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    // Made here: no widget may exist before the application does.
    host_ = std::make_unique<QWidget>();
    host_->resize(900, 700);
    host_->show();
  }
  std::unique_ptr<QWidget> host_;
};

TEST_F(ConflictReviewDialogsTest, ABlankReasonKeepsTheReviewDialogOpen) {
  QFuture<std::optional<QString>> answer = askReviewReason(host_.get());
  QPointer<ReviewRequestDialog> dialog = openDialog<ReviewRequestDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->reasonField()->maxLength(), 500);
  for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t ")}) {
    dialog->reasonField()->setText(blank);
    dialog->recordButton()->click();
    // Lets deferred work run, so that a close started by the click would show up as a null
    // pointer, a hidden dialog or a finished future.
    testing::settleEvents();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(answer.isFinished());
  }
  dialog->reasonField()->setText(QStringLiteral(" Counted twice "));
  dialog->recordButton()->click();
  waitUntil([&] { return answer.isFinished(); });
  // The surrounding spaces survive: blankness is judged without changing the text that is
  // returned.
  EXPECT_EQ(answer.result(), QStringLiteral(" Counted twice "));
}

TEST_F(ConflictReviewDialogsTest, TheTypedReasonLeavesTheFieldWhenTheDialogCloses) {
  for (bool record : {true, false}) {
    // Lives on the stack, so its field and recorded reason can still be read after it has closed.
    ReviewRequestDialog dialog(host_.get());
    dialog.show();
    dialog.reasonField()->setText(QStringLiteral("Counted twice"));
    (record ? dialog.recordButton() : dialog.cancelButton())->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.reasonField()->text(), "");
    // The recorded reason outlasts the clearing of the field. QString() equals any empty string,
    // so the cancelled case accepts null or empty.
    EXPECT_EQ(dialog.recordedReason(), record ? QStringLiteral("Counted twice") : QString());
  }
}

TEST_F(ConflictReviewDialogsTest, CancellingOrClosingTheReviewDialogAnswersNothing) {
  for (bool cancel : {true, false}) {
    QFuture<std::optional<QString>> answer = askReviewReason(host_.get());
    QPointer<ReviewRequestDialog> dialog = openDialog<ReviewRequestDialog>();
    ASSERT_TRUE(dialog);
    dialog->reasonField()->setText(QStringLiteral("Counted twice"));
    if (cancel) {
      dialog->cancelButton()->click();
    } else {
      // Closing the window without a button must finish the future too, or the wait below would
      // not be met.
      dialog->close();
    }
    waitUntil([&] { return answer.isFinished(); });
    EXPECT_EQ(answer.result(), std::nullopt);
    testing::settleEvents();
  }
}

TEST_F(ConflictReviewDialogsTest, TheEvidenceShowsAsIndentedJsonAndItsButtonsAnswer) {
  const Json evidence = {{"id", "c-1"}, {"localEvidence", {{"invoice", "INV-1"}}}};
  for (bool prepare : {true, false}) {
    QFuture<bool> answer = showConflictEvidence(host_.get(), evidence);
    QPointer<ConflictEvidenceDialog> dialog = openDialog<ConflictEvidenceDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Financial conflict \u00b7 review required");
    // Comparing with a dump of the same object, two spaces per level, keeps the check independent
    // of key order.
    EXPECT_EQ(dialog->evidenceText()->toPlainText().toStdString(), evidence.dump(2));
    EXPECT_TRUE(dialog->evidenceText()->isReadOnly());
    (prepare ? dialog->prepareButton() : dialog->closeButton())->click();
    waitUntil([&] { return answer.isFinished(); });
    EXPECT_EQ(answer.result(), prepare);
    testing::settleEvents();
  }
}

}  // namespace conflict_review_dialogs_test
}  // namespace carvelo
