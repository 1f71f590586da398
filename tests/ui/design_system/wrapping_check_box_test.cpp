/*
 * Puts a check box with a long caption into a column half as wide as its one-line hint, then
 * checks that the caption wraps into more height and that clicks near both ends of the box toggle
 * it.
 */
#include "ui/design_system/wrapping_check_box.h"

#include "design_test_support.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace carvelo {
namespace wrapping_check_box_test {

TEST(WrappingCheckBox, ALongTextWrapsInANarrowColumnAndTheWholeLineToggles) {
  testing::ensureApplication();
  const QString text = QStringLiteral("I approve this demonstration stock correction");
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new WrappingCheckBox(text);
  layout->addWidget(box);
  // Measured, not fixed, so the halved column forces a wrap with whatever font the platform has.
  const int oneLine = box->sizeHint().width();
  EXPECT_EQ(box->text(), text);
  EXPECT_LT(box->minimumSizeHint().width(), oneLine / 2) << "as narrow as its longest word";

  column.resize(oneLine / 2, 200);
  column.show();
  testing::settle();
  EXPECT_EQ(box->width(), oneLine / 2) << "the column keeps its width";
  EXPECT_GT(box->height(), box->heightForWidth(oneLine)) << "the text takes more lines instead";

  // Four pixels from the right edge is far from the indicator. The second click, near the left
  // edge, has to undo this one.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
  EXPECT_TRUE(box->isChecked()) << "a click on the text toggles too";
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
  EXPECT_FALSE(box->isChecked());
}

}  // namespace wrapping_check_box_test
}  // namespace carvelo
