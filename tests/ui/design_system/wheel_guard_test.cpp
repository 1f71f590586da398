/*
 * Sends wheel events to a combo box and a spin box inside a tall scroll area and checks who uses
 * them: without focus the control keeps its value and the page scrolls, with focus the control
 * steps. The fixture installs the guard before it builds the controls. The scroll area owns the
 * page and its controls, so the raw pointers stay valid as long as area does.
 */
#include "ui/design_system/wheel_guard.h"

#include "design_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace carvelo;

namespace wheel_guard_test {

// One notch of the wheel, turned down over the widget's middle.
void turnWheel(QWidget* widget) {
  const QPointF middle(widget->width() / 2.0, widget->height() / 2.0);
  // A delta of -120 is one standard notch. The minus sign scrolls a page down and moves a combo
  // box on to its next entry.
  QWheelEvent wheel(middle, widget->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
}

class WheelGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    carvelo::testing::ensureApplication();
    WheelGuard::install();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    combo = new QComboBox;
    combo->addItems({QStringLiteral("Daily"), QStringLiteral("Monthly"), QStringLiteral("Yearly")});
    spin = new QSpinBox;
    spin->setRange(0, 100);
    other = new QSpinBox;
    layout->addWidget(combo);
    layout->addWidget(spin);
    layout->addWidget(other);
    // Far taller than the 200 pixel viewport, so the scroll bar has a range to move in.
    layout->addSpacing(3000);
    area = std::make_unique<QScrollArea>();
    area->setWidget(page);
    area->resize(300, 200);
    area->show();
    carvelo::testing::settle();
  }

  std::unique_ptr<QScrollArea> area;
  QComboBox* combo = nullptr;
  QSpinBox* spin = nullptr;
  QSpinBox* other = nullptr;
};

TEST_F(WheelGuardTest, AnUnfocusedControlKeepsItsValueAndThePageScrolls) {
  other->setFocus();
  turnWheel(combo);
  turnWheel(spin);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(spin->value(), 0);
  EXPECT_GT(area->verticalScrollBar()->value(), 0);
  EXPECT_EQ(combo->focusPolicy(), Qt::StrongFocus);
}

TEST_F(WheelGuardTest, AFocusedControlStillTakesTheWheel) {
  combo->setFocus();
  QApplication::setActiveWindow(area.get());
  carvelo::testing::settle();
  // Focus needs an active window, which some platforms refuse. The test then skips, since an
  // unfocused combo box would leave the wheel to the page.
  if (!combo->hasFocus()) GTEST_SKIP() << "this platform gives no focus offscreen";
  turnWheel(combo);
  EXPECT_EQ(combo->currentIndex(), 1);
}

}  // namespace wheel_guard_test
