/*
 * Checks how the question about a draft is put and how its answer comes back through a future of
 * bool. The tests open the dialog over a page inside the fixture's window, find it by object name,
 * end it, and let events settle before they read the future. Clicking the confirm button yields
 * true; the other endings tried here yield false.
 */
#include "ui/app/discard_draft_dialog.h"

#include "ui/design_system/design_test_support.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace discard_draft_dialog_test {

struct DiscardDraftDialogTest : ::testing::Test {
  // Before the fixture's members, which are widgets.
  static void SetUpTestSuite() { testing::ensureApplication(); }
  void SetUp() override { window.show(); }
  QDialog* dialog() { return window.findChild<QDialog*>("discard-question"); }
  QWidget window;
  // The window owns the page through Qt's parent link, so the fixture doesn't delete it.
  QWidget* page = new QWidget(&window);
};

TEST_F(DiscardDraftDialogTest, OffersKeepThenDiscard) {
  QFuture<bool> answer = showDiscardDraftDialog(page);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(dialog()->isModal());
  EXPECT_NE(dialog()->findChild<QLabel*>(), nullptr);
  QStringList texts;
  for (const QLabel* label : dialog()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Discard unsaved changes?"));
  EXPECT_TRUE(texts.contains("Your draft has not been saved."));
  auto* keep = dialog()->findChild<QPushButton*>("discard-question-keep");
  auto* discard = dialog()->findChild<QPushButton*>("discard-question-confirm");
  ASSERT_TRUE(keep && discard);
  EXPECT_EQ(keep->text(), "Keep editing");
  EXPECT_EQ(discard->text(), "Discard changes");
  discard->click();
  testing::settle();
  // result() would block on an unfinished future, so the test stops here instead of hanging.
  ASSERT_TRUE(answer.isFinished());
  EXPECT_TRUE(answer.result());
}

struct Dismissal {
  const char* name;
  // May delete the dialog, so its pointer must not be used after the call.
  std::function<void(QDialog*)> dismiss;
};

TEST_F(DiscardDraftDialogTest, EveryOtherEndingKeepsTheDraft) {
  const Dismissal cases[] = {
      {"keep", [](QDialog* d) { d->findChild<QPushButton*>("discard-question-keep")->click(); }},
      {"escape", [](QDialog* d) { d->reject(); }},
      {"closed", [](QDialog* d) { d->close(); }},
      {"destroyed", [](QDialog* d) { delete d; }},
  };
  for (const Dismissal& c : cases) {
    QFuture<bool> answer = showDiscardDraftDialog(page);
    ASSERT_NE(dialog(), nullptr) << c.name;
    c.dismiss(dialog());
    testing::settle();
    ASSERT_TRUE(answer.isFinished()) << c.name;
    EXPECT_FALSE(answer.result()) << c.name;
  }
}

}  // namespace discard_draft_dialog_test
}  // namespace carvelo
