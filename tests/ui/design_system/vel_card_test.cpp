#include "ui/design_system/vel_card.h"

#include "design_test_support.h"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace carvelo {
namespace vel_card_test {

TEST(VelCardTest, ChildSitsInsideThePaddingAndTheBorder) {
  testing::ensureApplication();
  auto* child = new QLabel(QStringLiteral("Stock"));
  VelCard card(child, QMargins(16, 16, 16, 16));
  EXPECT_EQ(card.child(), child);
  EXPECT_EQ(child->parentWidget(), &card);
  EXPECT_EQ(card.layout()->contentsMargins(), QMargins(17, 17, 17, 17));
  card.resize(300, 200);
  card.layout()->activate();
  EXPECT_EQ(child->geometry(), QRect(17, 17, 266, 166));
}

}  // namespace vel_card_test
}  // namespace carvelo
