/*
 * Clicks the chips of a ChoiceChips row and checks that a click only emits chosen, while the
 * checked chip moves when the owner calls setSelected. The second test switches the look of a
 * living row and reads the button kind, the kept selection and the height. Both rows stand in a
 * Surroundings window 400 wide.
 */
#include "ui/design_system/choice_chips.h"

#include "ui/design_system/design_test_support.h"

#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace carvelo {
namespace choice_chips_test {

TEST(ChoiceChips, EveryClickIsReportedAndTheOwnerSelects) {
  testing::Surroundings surroundings;
  auto* chips = new ChoiceChips({"Daily", "Monthly", "Yearly"}, 1);
  surroundings.show(chips, 400);
  QSignalSpy chosen(chips, &ChoiceChips::chosen);
  // Chip 1 is already the selected one, so a row that reported only changes would leave one entry
  // in the spy instead of two.
  chips->chip(1)->click();
  chips->chip(2)->click();
  ASSERT_EQ(chosen.size(), 2);
  EXPECT_EQ(chosen.at(0).at(0).toInt(), 1) << "the selected chip is reported too";
  EXPECT_EQ(chosen.at(1).at(0).toInt(), 2);
  EXPECT_TRUE(chips->chip(1)->isChecked()) << "until the owner follows, the selection stays";
  EXPECT_FALSE(chips->chip(2)->isChecked());
  chips->setSelected(2);
  EXPECT_TRUE(chips->chip(2)->isChecked());
  EXPECT_FALSE(chips->chip(1)->isChecked());
}

TEST(ChoiceChips, SegmentsAndChipsAreTwoLooksOfOneChoice) {
  testing::Surroundings surroundings;
  auto* chips = new ChoiceChips({"Daily", "Monthly"}, 0, ChoiceChips::Look::segments);
  surroundings.show(chips, 400);
  EXPECT_EQ(chips->chip(0)->property("buttonKind").toString(), QStringLiteral("segment"));
  chips->setLook(ChoiceChips::Look::chips);
  EXPECT_EQ(chips->chip(0)->property("buttonKind").toString(), QStringLiteral("chip"));
  EXPECT_TRUE(chips->chip(0)->isChecked());
  EXPECT_GT(chips->heightForWidth(40), chips->heightForWidth(400)) << "chips wrap in a narrow row";
}

}  // namespace choice_chips_test
}  // namespace carvelo
