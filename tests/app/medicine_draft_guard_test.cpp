/*
 * Tests the guard that decides whether the user may leave screens holding unsaved drafts. Screens
 * register tests for changes and for blocking work under an owner address, and confirmExit turns
 * their answers into a future: true at once when nothing has changed, false at once when a screen
 * is blocking, otherwise the answer of one shared dialog. The fixture stands in for that dialog
 * with a PendingResult, which a test completes by hand.
 */
#include "app/medicine_draft_guard.h"

#include "app/event_loop_support.h"

#include <gtest/gtest.h>

#include <ostream>

namespace carvelo {
namespace medicine_draft_guard_test {

using testing::PendingResult;

// Calling result() on an unanswered future would wait, so a future without a result reads as false
// here.
bool answer(const QFuture<bool>& future) { return future.resultCount() > 0 && future.result(); }

class DraftGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    guard.setConfirmation([this](QObject* context) {
      ++dialogs;
      lastContext = context;
      // A fresh result for each dialog keeps an earlier answer from settling a later question.
      dialog = PendingResult<bool>();
      return dialog.future();
    });
  }

  MedicineDraftGuard guard;
  PendingResult<bool> dialog;
  int dialogs = 0;
  QObject* lastContext = nullptr;
  // The guard is given just the addresses of these two, as owner keys; their values play no part.
  int saleScreen = 0;
  int formScreen = 0;
};

TEST_F(DraftGuardTest, NothingRegisteredProceedsAtOnce) {
  const QFuture<bool> exit = guard.confirmExit(nullptr);
  ASSERT_TRUE(exit.isFinished());
  EXPECT_TRUE(answer(exit));
  EXPECT_EQ(dialogs, 0);
}

TEST_F(DraftGuardTest, CleanScreensProceedAtOnce) {
  guard.registerChanges(&saleScreen, [] { return false; });
  guard.registerBlocking(&saleScreen, [] { return false; });
  EXPECT_FALSE(guard.hasChanges());
  EXPECT_TRUE(answer(guard.confirmExit(nullptr)));
  EXPECT_EQ(dialogs, 0);
}

TEST_F(DraftGuardTest, ABusyScreenRefusesWithoutADialog) {
  guard.registerChanges(&saleScreen, [] { return true; });
  // Blocking wins over changes, even when a different screen reports it.
  guard.registerBlocking(&formScreen, [] { return true; });
  const QFuture<bool> exit = guard.confirmExit(nullptr);
  // Without this check a future still waiting for a dialog would pass as a refusal, because
  // answer() gives false for both.
  ASSERT_TRUE(exit.isFinished());
  EXPECT_FALSE(answer(exit));
  EXPECT_EQ(dialogs, 0);
}

struct DialogCase {
  const char* name;
  bool choice;
};

// GoogleTest finds this by name and prints the case name in failure messages instead of raw bytes.
void PrintTo(const DialogCase& row, std::ostream* out) { *out << row.name; }

class DraftGuardDialog : public DraftGuardTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DraftGuardDialog, TheAnswerDecidesAndTwoAttemptsShareOneDialog) {
  guard.registerChanges(&saleScreen, [] { return true; });
  QObject page;
  const QFuture<bool> first = guard.confirmExit(&page);
  const QFuture<bool> second = guard.confirmExit(nullptr);
  EXPECT_EQ(dialogs, 1);
  // The second attempt joins the open dialog, so its null context must not replace the page.
  EXPECT_EQ(lastContext, &page);
  EXPECT_TRUE(guard.hasPendingConfirmation());

  dialog.complete(GetParam().choice);
  // The guard may clear its pending state some time after complete(), so the test waits before it
  // reads the two futures.
  ASSERT_TRUE(testing::waitUntil([&] { return !guard.hasPendingConfirmation(); }));
  EXPECT_EQ(answer(first), GetParam().choice);
  EXPECT_EQ(answer(second), GetParam().choice);
  // Discarding unregisters nothing: the next exit asks again.
  guard.confirmExit(nullptr);
  EXPECT_EQ(dialogs, 2);
}

// "Keep editing" and a dismissal both answer false.
INSTANTIATE_TEST_SUITE_P(Choices, DraftGuardDialog,
                         ::testing::Values(DialogCase{"discard", true}, DialogCase{"keep", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DraftGuardTest, AnUnregisteredScreenNoLongerCounts) {
  guard.registerChanges(&saleScreen, [] { return true; });
  guard.registerBlocking(&saleScreen, [] { return true; });
  guard.unregister(&saleScreen);
  guard.unregister(&formScreen);  // unknown owners are ignored
  EXPECT_FALSE(guard.hasChanges());
  EXPECT_TRUE(answer(guard.confirmExit(nullptr)));
}

TEST_F(DraftGuardTest, ReRegisteringReplacesTheTest) {
  // registerChanges hands back the test it stored, so the caller can ask it directly.
  const auto test = guard.registerChanges(&saleScreen, [] { return true; });
  EXPECT_TRUE(test());
  guard.registerChanges(&saleScreen, [] { return false; });
  EXPECT_FALSE(guard.hasChanges());
}

TEST_F(DraftGuardTest, TestsAreAskedInOrderUntilOneAnswersTrue) {
  QList<int> asked;
  guard.registerChanges(&saleScreen, [&] {
    asked.append(1);
    return true;
  });
  guard.registerChanges(&formScreen, [&] {
    asked.append(2);
    return true;
  });
  EXPECT_TRUE(guard.hasChanges());
  // The first true settles the question, so the form's test is not run at all.
  EXPECT_EQ(asked, QList<int>{1});
}

TEST_F(DraftGuardTest, WithoutAConfirmationTheDraftIsKept) {
  MedicineDraftGuard bare;
  bare.registerChanges(&saleScreen, [] { return true; });
  // With changes but no way to ask, the guard refuses the exit.
  EXPECT_FALSE(answer(bare.confirmExit(nullptr)));
}

}  // namespace medicine_draft_guard_test
}  // namespace carvelo
