/*
 * Checks that disclosure cards start closed, open and close by a click on their header without
 * affecting each other, and keep their child when closed.
 */
#include "ui/design_system/mobile_disclosure_card.h"

#include "design_test_support.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace mobile_disclosure_card_test {

TEST(MobileDisclosureCardTest, CardsExpandIndependentlyAndKeepTheirChildren) {
  testing::Surroundings surroundings(true);
  auto* holder = new QWidget;
  auto* first = new MobileDisclosureCard(QStringLiteral("Batches"), new QLabel(QStringLiteral("one")), holder);
  auto* second = new MobileDisclosureCard(QStringLiteral("Sales"), new QLabel(QStringLiteral("two")), holder);
  // The cards have to be on screen first, because isVisible is false for a child of a hidden
  // window whatever the card's state.
  surroundings.show(holder, 360, 400);
  EXPECT_FALSE(first->isExpanded());
  EXPECT_FALSE(second->isExpanded());
  EXPECT_FALSE(first->child()->isVisible());

  first->header()->click();
  EXPECT_TRUE(first->isExpanded());
  EXPECT_FALSE(second->isExpanded());
  EXPECT_TRUE(first->child()->isVisible());

  // A QPointer turns null when its widget is deleted, which tells a hidden child from a destroyed
  // one.
  QPointer<QWidget> child = first->child();
  first->header()->click();
  EXPECT_FALSE(first->isExpanded());
  EXPECT_FALSE(child.isNull());
  EXPECT_EQ(first->header()->text(), QStringLiteral("Batches"));
}

}  // namespace mobile_disclosure_card_test
}  // namespace carvelo
