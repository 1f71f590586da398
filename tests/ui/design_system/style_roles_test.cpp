/*
 * Checks that style roles take effect through the theme's style sheet. Two tests paint a widget in
 * a themed window and compare its middle pixel with the expected colour, so they see what the
 * rules produce together and not just their text. The touch test needs no painting and reads size
 * hints instead.
 */
#include "ui/design_system/style_roles.h"

#include "design_test_support.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/theme.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace carvelo {
namespace style_roles_test {

// The middle pixel of `widget` shown alone in a themed window.
QColor paintedMiddle(QWidget* widget) {
  // The layout makes root the widget's parent, so the widget is deleted with root on return.
  // Callers must pass one made with new and not use it afterwards.
  QWidget root;
  applyCarveloTheme(&root, buildCarveloTheme());
  auto* column = new QVBoxLayout(&root);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(widget);
  root.resize(200, 60);
  root.show();
  testing::settle();
  return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2);
}

struct SurfaceCase {
  StyleRole role;
  QRgb background;
};

TEST(StyleRolesTest, TheThemePaintsEachSurfaceItsBackground) {
  testing::ensureApplication();
  const SurfaceCase cases[] = {
      {StyleRole::navigationPanel, colors::navigationSurface},
      {StyleRole::appBar, colors::navigationSurface},
      {StyleRole::headerBar, 0xFFFFFFFF},
      {StyleRole::drawerList, 0xFFFFFFFF},
  };
  for (const SurfaceCase& c : cases) {
    auto* surface = new QWidget;
    surface->setAttribute(Qt::WA_StyledBackground);
    setStyleRole(surface, c.role);
    EXPECT_EQ(paintedMiddle(surface), QColor::fromRgba(c.background)) << static_cast<int>(c.role);
  }
}

TEST(StyleRolesTest, ARoleOutweighsTheButtonLookInEveryState) {
  testing::ensureApplication();
  // The empty label keeps glyphs away from the middle pixel that is sampled.
  QPushButton* search = makeButton(QString(), ButtonKind::outlined);
  setStyleRole(search, StyleRole::searchField);
  // Disabling brings in the button's own disabled look, which the role has to outweigh as well.
  search->setEnabled(false);
  EXPECT_EQ(paintedMiddle(search), QColor::fromRgba(colors::tableHeading)) << "not the disabled outlined grey";
}

TEST(StyleRolesTest, TouchMakesEveryButtonBelowTallEnoughForAFinger) {
  testing::ensureApplication();
  QWidget root;
  applyCarveloTheme(&root, buildCarveloTheme());
  auto* frame = new QWidget(&root);
  // The role is set on the frame and not on the buttons, so it has to reach them as descendants.
  setStyleRole(frame, StyleRole::touch);
  auto* column = new QVBoxLayout(frame);
  for (const ButtonKind kind : {ButtonKind::filled, ButtonKind::segment, ButtonKind::chip}) {
    QPushButton* button = makeButton(QStringLiteral("Go"), kind);
    column->addWidget(button);
    // The style sheet is applied on polishing. Without this call the hint of a button not yet
    // shown could miss the touch height.
    button->ensurePolished();
    EXPECT_GE(button->sizeHint().height(), 48) << static_cast<int>(kind);
  }
}

}  // namespace style_roles_test
}  // namespace carvelo
