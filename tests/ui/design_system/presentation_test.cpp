/*
 * Checks how a widget learns from its ancestors whether it is shown in a mobile presentation and
 * which text scale applies. The tests set markers and scales on parents and read the answers from
 * a leaf below them. CountingWidget counts its presentationChanged() calls, which tells a real
 * change from a value set again.
 */
#include "ui/design_system/presentation.h"

#include "design_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace carvelo {
namespace presentation_test {

class CountingWidget : public PresentationAwareWidget {
 public:
  // The call stands in the body, where changes is already 0 and this class's override is in force,
  // so a notification raised here is counted.
  explicit CountingWidget(QWidget* parent = nullptr) : PresentationAwareWidget(parent) { refreshPresentation(); }
  int changes = 0;

 protected:
  void presentationChanged() override { ++changes; }
};

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
};

TEST_F(PresentationTest, OutsideAnyMarkerTheFlagIsFalseAndTheScaleOne) {
  QWidget lone;
  EXPECT_FALSE(CarveloPresentation::mobileOf(&lone));
  EXPECT_FALSE(CarveloPresentation::mobileOf(nullptr));
  EXPECT_DOUBLE_EQ(DesktopLayout::textScale(&lone), 1.0);
}

TEST_F(PresentationTest, TheNearestMarkerAndScaleAnswer) {
  CarveloPresentation outer(true);
  auto* inner = new CarveloPresentation(false);
  outer.setChild(inner);
  auto* leaf = new QWidget;
  inner->setChild(leaf);
  EXPECT_FALSE(CarveloPresentation::mobileOf(leaf));
  // Starting above inner, the search no longer meets its false, so the outer marker's true
  // answers.
  EXPECT_TRUE(CarveloPresentation::mobileOf(inner->parentWidget()));
  DesktopLayout::setTextScale(&outer, 1.5);
  EXPECT_DOUBLE_EQ(DesktopLayout::textScale(leaf), 1.5);
  DesktopLayout::setTextScale(inner, 2.0);
  EXPECT_DOUBLE_EQ(DesktopLayout::textScale(leaf), 2.0);
}

TEST_F(PresentationTest, DependentsHearOnlyRealChanges) {
  CarveloPresentation marker(false);
  QSignalSpy spy(&marker, &CarveloPresentation::mobileChanged);
  auto* holder = new QWidget;
  auto* widget = new CountingWidget(holder);
  marker.setChild(holder);
  // Building and placing the widget may already have raised the count, so later checks compare
  // with this baseline instead of zero.
  const int placed = widget->changes;
  marker.setMobile(false);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(widget->changes, placed);
  marker.setMobile(true);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(widget->isMobile());
  EXPECT_EQ(widget->changes, placed + 1);
  // A new text scale counts as a change too, the second after the baseline.
  DesktopLayout::setTextScale(&marker, 1.25);
  EXPECT_DOUBLE_EQ(widget->textScale(), 1.25);
  EXPECT_EQ(widget->changes, placed + 2);
}

TEST_F(PresentationTest, AWidgetBuiltOutsideReadsTheMarkerOncePlaced) {
  CarveloPresentation marker(true);
  auto* widget = new CountingWidget;
  EXPECT_FALSE(widget->isMobile());
  marker.setChild(widget);
  EXPECT_TRUE(widget->isMobile());
}

}  // namespace presentation_test
}  // namespace carvelo
