/*
 * Checks that a dialogOutcome gives exactly one result: the first settle wins, and destroying the
 * dialog settles it with the value passed in for no answer.
 */
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/design_test_support.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace carvelo {
namespace dialog_outcome_test {

TEST(DialogOutcome, TheFirstAnswerStandsAndADestroyedDialogGivesTheUnansweredValue) {
  testing::ensureApplication();
  struct Case {
    const char* name;
    bool answerFirst;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"answered, then destroyed", true, 7},
      {"destroyed unanswered", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto dialog = std::make_unique<QDialog>();
    const auto outcome = dialogOutcome<std::optional<int>>(dialog.get(), std::nullopt);
    EXPECT_FALSE(outcome.future.isFinished()) << c.name;
    if (c.answerFirst) outcome.settle(7);
    dialog.reset();
    // Runs in both cases after the dialog is gone, so settle must not depend on the dialog still
    // existing. The result stays 7 or empty, never 9.
    outcome.settle(9);  // too late: the outcome is given
    ASSERT_TRUE(outcome.future.isFinished()) << c.name;
    EXPECT_EQ(outcome.future.result(), c.expected) << c.name;
  }
}

}  // namespace dialog_outcome_test
}  // namespace carvelo
