/*
 * Checks the button styles, from the colours they choose to the buttons that carry them. A
 * ButtonStyle is asked for its background, foreground, overlay and border in given states, and
 * then for the style sheet that puts the same answers into rules. The last tests set a kind or a
 * style on real buttons: a kind is a property that the selectors of a surrounding sheet match,
 * while an own style is written into the button's own sheet.
 */
#include "ui/design_system/button_styles.h"

#include "design_test_support.h"
#include "ui/app/widget_test_support.h"

#include <QPushButton>

#include <memory>

#include <gtest/gtest.h>

namespace carvelo {
namespace button_styles_test {

// Must equal the default accent of carveloButtonStyle(), because the overlay test calls it without
// arguments and compares with this colour.
const QColor kAccent = QColor::fromRgba(0xFF1748AD);
const QColor kGrey = QColor::fromRgba(0xFFE2EAF3);
const QColor kBorderGrey = QColor::fromRgba(0xFFDFE7F2);

// With both flags false the kind is a text button.
struct Kind {
  const char* name;
  bool filled;
  bool outlined;
};

struct BackgroundCase {
  Kind kind;
  bool disabled;
  QColor expected;
};

TEST(ButtonStyleTest, BackgroundFollowsKindAndEnablement) {
  const Kind filled{"filled", true, false}, outlined{"outlined", false, true}, text{"text", false, false};
  // Disabling turns filled and outlined backgrounds grey alike, but a text button stays
  // transparent.
  const BackgroundCase cases[] = {
      {filled, false, kAccent}, {filled, true, kGrey},          {outlined, false, Qt::white},
      {outlined, true, kGrey},  {text, false, Qt::transparent}, {text, true, Qt::transparent},
  };
  for (const auto& c : cases) {
    const ButtonStyle style = carveloButtonStyle(kAccent, c.kind.filled, c.kind.outlined);
    EXPECT_EQ(style.backgroundFor({.disabled = c.disabled}), c.expected) << c.kind.name << " " << c.disabled;
  }
}

TEST(ButtonStyleTest, ForegroundIsWhiteOnFilledAccentOtherwiseGreyWhenDisabled) {
  EXPECT_EQ(carveloButtonStyle(kAccent, true).foregroundFor({}), QColor(Qt::white));
  EXPECT_EQ(carveloButtonStyle(kAccent).foregroundFor({}), kAccent);
  // Disabled text has a grey of its own, darker than the one used for disabled backgrounds.
  EXPECT_EQ(carveloButtonStyle(kAccent, false, true).foregroundFor({.disabled = true}), QColor::fromRgba(0xFF9AA8BC));
}

TEST(ButtonStyleTest, OverlayIsCheckedPressedThenFocusedThenHovered) {
  const ButtonStyle style = carveloButtonStyle();
  struct Case {
    ButtonStates states;
    double opacity;
  };
  // The opacities don't add up: pressed, focused and hovered together give 0.20, not 0.44.
  // Disabled comes before them all and gives none.
  const Case cases[] = {
      {{.pressed = true, .focused = true, .hovered = true}, 0.20},
      {{.focused = true, .hovered = true}, 0.16},
      {{.hovered = true}, 0.08},
      {{}, 0.0},
      {{.disabled = true, .pressed = true}, 0.0},
  };
  for (const auto& c : cases) {
    // Even with no state set there is a value here, a fully transparent colour, so it can be
    // dereferenced for each case.
    const QColor overlay = *style.overlayFor(c.states);
    // A colour keeps its alpha as a whole number, so the fraction read back can be slightly off.
    EXPECT_NEAR(overlay.alphaF(), c.opacity, 0.01);
    if (c.opacity > 0) {
      EXPECT_EQ(overlay.rgb(), kAccent.rgb());
    }
  }
  // A filled button's overlay is its white content colour.
  EXPECT_EQ(carveloButtonStyle(kAccent, true).overlayFor({.hovered = true})->rgb(), QColor(Qt::white).rgb());
}

TEST(ButtonStyleTest, BordersOfDisabledFocusedAndPlainButtons) {
  const ButtonStyle filled = carveloButtonStyle(kAccent, true);
  const ButtonStyle outlined = carveloButtonStyle(kAccent, false, true);
  const ButtonStyle text = carveloButtonStyle(kAccent);
  EXPECT_EQ(outlined.borderFor({.disabled = true}), (ButtonBorder{1, kBorderGrey}));
  EXPECT_EQ(text.borderFor({.disabled = true}), ButtonBorder{});
  // Focus makes the border 2 wide for each kind. On a filled button it is a darker blue, since a
  // border in the accent would vanish against the fill.
  EXPECT_EQ(filled.borderFor({.focused = true}), (ButtonBorder{2, QColor::fromRgba(0xFF071B4F)}));
  EXPECT_EQ(text.borderFor({.focused = true}), (ButtonBorder{2, kAccent}));
  EXPECT_EQ(outlined.borderFor({.focused = true}), (ButtonBorder{2, kAccent}));
  // Hovering leaves the outline as it is; only the overlay shows it.
  EXPECT_EQ(outlined.borderFor({.hovered = true}), (ButtonBorder{1, kAccent}));
  EXPECT_EQ(filled.borderFor({}), ButtonBorder{});
}

TEST(ButtonStyleTest, DestructiveStylesKeepOnlyTheirColours) {
  const QColor red = QColor::fromRgba(0xFFC9454B);
  EXPECT_EQ(carveloDestructiveButtonStyle().backgroundFor({}), red);
  // No metrics means the style sets no sizes of its own.
  EXPECT_FALSE(carveloDestructiveButtonStyle().metricsOf().has_value());
  EXPECT_EQ(carveloDestructiveTextButtonStyle().foregroundFor({}), red);
  EXPECT_EQ(carveloDestructiveOutlinedButtonStyle().borderFor({}), (ButtonBorder{1, red}));
  const ButtonStyle& icon = carveloDestructiveIconButtonStyle();
  // An empty value is not the same as transparent: the style says nothing about the background, so
  // no rule is written for it.
  EXPECT_FALSE(icon.backgroundFor({}).has_value());
  EXPECT_FALSE(icon.borderFor({}).has_value());
  EXPECT_EQ(icon.foregroundFor({}), red);
  EXPECT_NEAR(icon.overlayFor({.pressed = true})->alphaF(), 0.20, 0.01);
  // Made once: the same object every time.
  EXPECT_EQ(&carveloDestructiveIconButtonStyle(), &icon);
}

// Among equally specific style sheet rules the later one wins. The sheet therefore lists the
// states from weakest to strongest, and a button both pressed and disabled looks disabled, as it
// does in the lookups above.
TEST(ButtonStyleTest, StyleSheetOrdersStatesSoTheFirstCheckedWins) {
  const QString sheet = carveloButtonStyle(kAccent, false, true).styleSheet(QStringLiteral("QPushButton"));
  const auto hover = sheet.indexOf(QStringLiteral("QPushButton:hover"));
  const auto focus = sheet.indexOf(QStringLiteral("QPushButton:focus"));
  const auto pressed = sheet.indexOf(QStringLiteral("QPushButton:pressed"));
  const auto disabled = sheet.indexOf(QStringLiteral("QPushButton:disabled"));
  // indexOf gives -1 for a missing rule. With hover found, the strict order below also proves that
  // the other three are there.
  ASSERT_GE(hover, 0);
  EXPECT_LT(hover, focus);
  EXPECT_LT(focus, pressed);
  EXPECT_LT(pressed, disabled);
  // Cut from the disabled rule onwards, so that colours in the earlier rules can't satisfy the
  // checks.
  const QString disabledRule = sheet.mid(disabled);
  EXPECT_TRUE(disabledRule.contains(QStringLiteral("rgba(226, 234, 243, 255)")));
  EXPECT_TRUE(disabledRule.contains(QStringLiteral("border: 1px solid rgba(223, 231, 242, 255)")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("border-radius: 8px")));
}

TEST(ButtonStyleTest, IconStyleSheetCarriesOnlyColours) {
  const QString sheet = carveloDestructiveIconButtonStyle().styleSheet(QStringLiteral("QAbstractButton"));
  EXPECT_FALSE(sheet.contains(QStringLiteral("border")));
  EXPECT_FALSE(sheet.contains(QStringLiteral("padding")));
  // With no background of its own, the pressed rule shows the overlay alone: the red at 0.20
  // opacity, which is 51 of 255.
  EXPECT_TRUE(sheet.contains(QStringLiteral("QAbstractButton:pressed { background-color: rgba(201, 69, 75, 51)")));
}

TEST(ButtonStyleTest, BlendLaysTheOverlayOverTheBackground) {
  EXPECT_EQ(blendColors(Qt::transparent, QColor(10, 20, 30, 40)), QColor(10, 20, 30, 40));
  // An alpha of 51 is one fifth, so four fifths of the white remain: 255 * 0.8 = 204. The result
  // is opaque because the background was.
  const QColor blended = blendColors(Qt::white, QColor(0, 0, 0, 51));
  EXPECT_EQ(blended.alpha(), 255);
  EXPECT_NEAR(blended.red(), 204, 1);
}

TEST(ButtonStyleTest, ButtonsTakeKindAndOwnStyle) {
  testing::ensureApplication();
  QPushButton button(QStringLiteral("Delete"));
  setButtonKind(&button, ButtonKind::outlined);
  EXPECT_EQ(button.property("buttonKind").toString(), QStringLiteral("outlined"));
  // Writes the style into the button's own sheet, beside the kind already set.
  applyButtonStyle(&button, carveloDestructiveOutlinedButtonStyle());
  EXPECT_TRUE(button.styleSheet().contains(QStringLiteral("rgba(201, 69, 75, 255)")));
}

TEST(ButtonStyleTest, AKindTakesEffectWhetherTheButtonIsPolishedYetOrNot) {
  testing::ensureWidgetApplication();
  QWidget root;
  root.setStyleSheet(QStringLiteral("QPushButton[buttonKind=\"text\"] { color: #123456; }"));
  const QColor kind(0x12, 0x34, 0x56);
  auto* shown = new QPushButton(QStringLiteral("A"), &root);
  // Showing the window polishes the button while it has no kind. Qt doesn't match property
  // selectors again just because a property changes, so setButtonKind has to restyle such a button
  // itself.
  root.show();
  ASSERT_NE(shown->palette().color(QPalette::ButtonText), kind);
  setButtonKind(shown, ButtonKind::text);
  EXPECT_EQ(shown->palette().color(QPalette::ButtonText), kind) << "restyled at once";
  auto* fresh = new QPushButton(QStringLiteral("B"));
  setButtonKind(fresh, ButtonKind::text);
  // The button got its kind while it had no parent, so the window's sheet reaches it only now, and
  // the window takes ownership. ensurePolished() applies the sheet without showing the button.
  fresh->setParent(&root);
  fresh->ensurePolished();
  EXPECT_EQ(fresh->palette().color(QPalette::ButtonText), kind) << "styled when polished";
}

struct MadeButtonCase {
  ButtonKind kind;
  ButtonParts parts;
  const char* kindName;
  bool checkable;
  // Right to left is how an icon gets behind the text: the mirrored layout swaps the two.
  Qt::LayoutDirection direction;
};

TEST(ButtonStyleTest, AMadeButtonCarriesItsKindNameAndIcon) {
  testing::ensureApplication();
  // Of these kinds only the chip can be checked, and the icon is left null when the parts name
  // none.
  const MadeButtonCase cases[] = {
      {ButtonKind::filled, {}, "filled", false, Qt::LeftToRight},
      {ButtonKind::outlined,
       {.objectName = QStringLiteral("named"), .icon = QStringLiteral("add")},
       "outlined",
       false,
       Qt::LeftToRight},
      {ButtonKind::chip, {.objectName = QStringLiteral("chip")}, "chip", true, Qt::LeftToRight},
      {ButtonKind::text,
       {.icon = QStringLiteral("arrow_forward"), .iconAfterText = true},
       "text",
       false,
       Qt::RightToLeft},
  };
  for (const MadeButtonCase& c : cases) {
    // The button is made without a parent, so the test owns it.
    std::unique_ptr<QPushButton> button(makeButton(QStringLiteral("Go"), c.kind, c.parts));
    EXPECT_EQ(button->text(), QStringLiteral("Go"));
    EXPECT_EQ(button->property("buttonKind").toString(), QString::fromLatin1(c.kindName));
    EXPECT_EQ(button->objectName(), c.parts.objectName) << c.kindName;
    EXPECT_EQ(button->icon().isNull(), c.parts.icon.isEmpty()) << c.kindName;
    EXPECT_EQ(button->isCheckable(), c.checkable) << c.kindName;
    EXPECT_EQ(button->layoutDirection(), c.direction) << c.kindName;
    // A sheet on the button itself would take precedence over the one it inherits from its window.
    EXPECT_TRUE(button->styleSheet().isEmpty()) << "the theme styles it";
  }
}

}  // namespace button_styles_test
}  // namespace carvelo
