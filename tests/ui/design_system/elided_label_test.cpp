/*
 * Checks that an ElidedLabel cuts its text to the width it gets, while the tooltip and the
 * accessible name still give the whole text.
 */
#include "ui/design_system/elided_label.h"

#include "design_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace elided_label_test {

TEST(ElidedLabel, EndsWithAnEllipsisOnlyWhenTheTextDoesNotFit) {
  testing::ensureApplication();
  const QString text = QStringLiteral("Demo workspace \u2022 Demo data \u2022 Sondrel Care Clinic");
  ElidedLabel label(text);
  label.show();  // a hidden widget hears of its size only when shown
  struct Case {
    int width;
    bool elided;
  };
  // The wide case after the narrow one shows that the label works from the full text and not from
  // what it last displayed.
  for (const Case& c : {Case{label.sizeHint().width(), false}, Case{60, true}, Case{400, false}}) {
    label.resize(c.width, label.sizeHint().height());
    EXPECT_EQ(label.isElided(), c.elided) << c.width;
    EXPECT_EQ(label.text().endsWith(QStringLiteral("\u2026")), c.elided) << c.width;
    EXPECT_EQ(label.toolTip(), c.elided ? text : QString()) << "the whole text on hover when cut";
    EXPECT_EQ(label.accessibleName(), text);
  }
  EXPECT_LT(label.minimumSizeHint().width(), 60) << "layouts may shrink it";
  label.resize(60, 20);
  // The width stays 60 here, so the new text must be fitted without a resize.
  label.setFullText(QStringLiteral("OK"));
  EXPECT_EQ(label.text(), QStringLiteral("OK"));
}

}  // namespace elided_label_test
}  // namespace carvelo
