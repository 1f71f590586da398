/*
 * Checks which widget carries the focus ring after focus moves for different reasons, after a
 * click, and in what order Tab visits blocks of a window. The fixture shows an active window with
 * a button, a line edit and a second button; the tests then move the focus and ask FocusRing which
 * widget is ringed.
 */
#include "ui/design_system/focus_ring.h"

#include "design_test_support.h"
#include "ui/design_system/tab_order.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace carvelo;

namespace focus_ring_test {

class FocusRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Spelled out in full because the using directive above would leave a bare `testing` ambiguous
    // with GoogleTest's namespace.
    carvelo::testing::ensureApplication();
    // Runs before each test of the fixture, so installing more than once in a process has to work.
    FocusRing::install();
    holder = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(&window());
    first = new QPushButton(QStringLiteral("First"));
    field = new QLineEdit;
    second = new QPushButton(QStringLiteral("Second"));
    for (QWidget* w : std::initializer_list<QWidget*>{first, field, second}) layout->addWidget(w);
    window().show();
    window().activateWindow();
    // Focus changes take effect only in an active window; a failure here also skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }

  QWidget& window() { return *holder; }

  std::unique_ptr<QWidget> holder;
  QPushButton* first;
  QLineEdit* field;
  QPushButton* second;
};

TEST_F(FocusRingTest, OnlyKeyboardFocusIsRingedAndFieldsShowTheirOwnBorder) {
  struct Step {
    QWidget* target;
    Qt::FocusReason reason;
    bool ringed;
  };
  // Each step targets another widget than the one before, since setting the focus on a widget that
  // already has it sends no focus event.
  for (const Step& step : {Step{field, Qt::TabFocusReason, false}, Step{first, Qt::TabFocusReason, true},
                           Step{second, Qt::BacktabFocusReason, true}, Step{first, Qt::MouseFocusReason, false},
                           Step{second, Qt::ShortcutFocusReason, true}, Step{first, Qt::OtherFocusReason, false}}) {
    step.target->setFocus(step.reason);
    EXPECT_EQ(FocusRing::ringed(), step.ringed ? step.target : nullptr)
        << step.target->metaObject()->className() << " by reason " << step.reason;
  }
}

TEST_F(FocusRingTest, AClickTakesTheRingAwayEvenFromAControlThatKeepsTheFocus) {
  // With Tab focus alone, a click on this button leaves the focus on `first`.
  second->setFocusPolicy(Qt::TabFocus);
  // Puts the focus elsewhere so that the next line is a real focus change, with Tab as its reason.
  field->setFocus(Qt::MouseFocusReason);
  first->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(FocusRing::ringed(), first);
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_TRUE(first->hasFocus());
  EXPECT_EQ(FocusRing::ringed(), nullptr);
}

TEST_F(FocusRingTest, TabVisitsBlocksInTheGivenOrder) {
  auto* top = new QWidget(&window());
  auto* topButton = new QPushButton(top);
  window().layout()->addWidget(top);
  // Created last, so Tab would reach it last; put it first.
  orderTabChain({top, first});
  const QList<QWidget*> stops = tabStops(&window());
  const qsizetype at = stops.indexOf(topButton);
  ASSERT_GE(at, 0);
  // The tab chain is a ring, so the stop after the last one is the first; the remainder wraps the
  // index.
  EXPECT_EQ(stops.at((at + 1) % stops.size()), first) << "Tab goes from the block put first to the next";
}

}  // namespace focus_ring_test
