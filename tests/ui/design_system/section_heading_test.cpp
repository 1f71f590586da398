/*
 * Checks a heading that holds a title and an optional action button. The width at which the button
 * moves under the title is tested first as a plain function, then on a shown widget resized across
 * that limit. The callback must run on a click and not while the heading is built.
 */
#include "ui/design_system/section_heading.h"

#include "design_test_support.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace section_heading_test {

TEST(SectionHeadingTest, StacksBelowFourHundredEightyTimesTheTextScale) {
  struct Case {
    double width;
    double scale;
    bool stacks;
  };
  // The limit is 480 times the scale: 720 at 1.5 and 384 at 0.8. Scales below 1 count as they are,
  // or 400 at 0.8 would stack.
  const Case cases[] = {{479, 1, true},    {480, 1, false},   {719, 1.5, true},
                        {720, 1.5, false}, {400, 0.8, false}, {383, 0.8, true}};
  for (const auto& c : cases) EXPECT_EQ(sectionHeadingStacks(c.width, c.scale), c.stacks) << c.width << " " << c.scale;
}

TEST(SectionHeadingTest, WithoutAnActionLabelThereIsNoButton) {
  testing::ensureApplication();
  bool ran = false;
  SectionHeading heading(QStringLiteral("Batches"), std::nullopt, [&] { ran = true; });
  EXPECT_EQ(heading.actionButton(), nullptr);
  EXPECT_TRUE(heading.findChildren<QPushButton*>().isEmpty());
  EXPECT_FALSE(ran);
}

TEST(SectionHeadingTest, ActionButtonRunsTheCallbackAndMovesUnderTheTitleWhenNarrow) {
  // At this scale the limit is 720, so 800 keeps title and button side by side and 700 stacks
  // them.
  testing::Surroundings surroundings(false, 1.5);
  int runs = 0;
  auto* heading = new SectionHeading(QStringLiteral("Batches"), QStringLiteral("Add batch"), [&] { ++runs; });
  surroundings.show(heading, 800);
  ASSERT_NE(heading->actionButton(), nullptr);
  EXPECT_EQ(heading->actionButton()->text(), QStringLiteral("Add batch"));
  EXPECT_FALSE(heading->isStacked());
  EXPECT_EQ(heading->titleLabel()->font().pixelSize(), 24);  // 16 at scale 1.5
  heading->actionButton()->click();
  EXPECT_EQ(runs, 1);

  surroundings.resize(700);
  EXPECT_TRUE(heading->isStacked());
  EXPECT_GT(heading->actionButton()->geometry().top(), heading->titleLabel()->geometry().top());
  EXPECT_EQ(heading->actionButton()->geometry().left(), 0);
}

}  // namespace section_heading_test
}  // namespace carvelo
