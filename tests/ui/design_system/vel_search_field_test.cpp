/*
 * Checks that a search field passes its whole text to the callback after each typed character, and
 * that text set by code is not reported.
 */
#include "ui/design_system/vel_search_field.h"

#include "design_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

namespace carvelo {
namespace vel_search_field_test {

TEST(VelSearchFieldTest, ReportsTheWholeTextAfterEveryEditAndShowsTheHint) {
  testing::ensureApplication();
  QStringList seen;
  VelSearchField field([&](const QString& text) { seen << text; }, false,
                       QStringLiteral("Search modules, medicines, customers or invoices"));
  EXPECT_EQ(field.placeholderText(), QStringLiteral("Search modules, medicines, customers or invoices"));
  // keyClicks() sends three separate key presses, hence three reports that grow by one letter.
  QTest::keyClicks(&field, QStringLiteral("amo"));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("am"), QStringLiteral("amo")}));
  field.setText(QStringLiteral("set by code"));
  EXPECT_EQ(seen.size(), 3);
}

}  // namespace vel_search_field_test
}  // namespace carvelo
