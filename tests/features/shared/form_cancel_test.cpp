/*
 * Runs a form's cancel action through a table of cases. Two callbacks tell it whether closing is
 * allowed and how to close, and a third asks the discard question, answered later through a
 * promise. Permission therefore has to be checked again after the answer.
 */
#include "features/shared/form_cancel.h"

#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <optional>

namespace carvelo {
namespace form_cancel_test {

struct CancelCase {
  const char* name;
  bool holdsInput;
  bool savingBefore;
  // The answer to the discard question; nothing leaves it open.
  std::optional<bool> answer;
  bool savingBeforeAnswer;
  int questions;
  bool closed;
};

TEST(FormCancel, ClosesAtOnceWhenNothingIsLostAndAfterAYesOtherwise) {
  testing::ensureWidgetApplication();
  const CancelCase cases[] = {
      {"nothing typed", false, false, std::nullopt, false, 0, true},
      {"typed, discarded", true, false, true, false, 1, true},
      {"typed, kept", true, false, false, false, 1, false},
      {"while saving", true, true, true, false, 0, false},
      {"clean while saving", false, true, std::nullopt, false, 0, false},
      {"a save started before the yes", true, false, true, true, 1, false},
  };
  for (const CancelCase& c : cases) {
    QObject owner;
    bool saving = c.savingBefore;
    int closes = 0;
    int questions = 0;
    QPromise<bool> answer;
    // Closing is refused during a save and once the form has closed, so a second press on a clean
    // form leaves the count at 1.
    FormCancel cancel(
        &owner, [&] { return !saving && closes == 0; }, [&] { ++closes; });
    cancel.setConfirmDiscard([&] {
      ++questions;
      answer.start();
      return answer.future();
    });

    cancel.cancel(c.holdsInput);
    cancel.cancel(c.holdsInput);  // a second press while it asks asks nothing more
    if (questions > 0 && c.answer) {
      // The save begins while the question is open, so even a yes must not close the form.
      saving = c.savingBeforeAnswer;
      answer.addResult(*c.answer);
      answer.finish();
    }
    testing::settleEvents();

    EXPECT_EQ(questions, c.questions) << c.name;
    EXPECT_EQ(closes, c.closed ? 1 : 0) << c.name;
  }
}

}  // namespace form_cancel_test
}  // namespace carvelo
