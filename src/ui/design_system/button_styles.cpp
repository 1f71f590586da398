/*
 * Resolves button colours, borders and sizes per interaction state and turns them into style-sheet
 * text. A `ButtonStyle` holds an accent, two shape flags and a mask of parts; its getters return
 * nothing for a masked-out part, and `styleSheet` then leaves that declaration out so the theme's
 * rule for the button's kind can supply it. The kind itself is a dynamic property on the button,
 * which `setButtonIcon` reads back, so the kind has to be set before the icon.
 */
#include "ui/design_system/button_styles.h"

#include "ui/design_system/line_icons.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/style_roles.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QVariant>

namespace carvelo {
namespace {

constexpr QRgb kDestructiveAccent = colors::error;
constexpr const char* kKindProperty = "buttonKind";

QString cssColor(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

QString cssBorder(const ButtonBorder& border) {
  if (border.width == 0) return QStringLiteral("border: none;");
  return QStringLiteral("border: %1px solid %2;").arg(border.width).arg(cssColor(border.color));
}

}  // namespace

// Source-over compositing on colours that are not premultiplied, hence the division by the
// resulting alpha; the early return avoids dividing by zero when both inputs are fully
// transparent. Red 23 at 8% over opaque white gives 23 * 0.08 + 255 * 0.92, about 236.
QColor blendColors(const QColor& bottom, const QColor& top) {
  const double ta = top.alphaF();
  const double ba = bottom.alphaF();
  const double alpha = ta + ba * (1 - ta);
  if (alpha <= 0) return QColor(0, 0, 0, 0);
  const auto channel = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / alpha; };
  QColor result;
  result.setRgbF(static_cast<float>(channel(top.redF(), bottom.redF())),
                 static_cast<float>(channel(top.greenF(), bottom.greenF())),
                 static_cast<float>(channel(top.blueF(), bottom.blueF())), static_cast<float>(alpha));
  return result;
}

ButtonStyle::ButtonStyle(QColor accent, bool filled, bool outlined)
    : accent_(accent), filled_(filled), outlined_(outlined) {}

// The masks are intersected, so a part dropped once cannot be brought back by a later call: 15
// narrowed with 6 (foreground and overlay) leaves 6, and asking that copy for 8 leaves 0.
ButtonStyle ButtonStyle::only(int parts) const {
  ButtonStyle copy = *this;
  copy.parts_ = parts_ & parts;
  return copy;
}

// The overlay is a tint of this same colour, so a filled button gets lighter under the pointer and
// the others take on the accent.
QColor ButtonStyle::contentColor() const { return filled_ ? QColor(Qt::white) : accent_; }

// An empty optional means the style has no say about the background, while a transparent colour is
// a real answer that gets written to the sheet.
std::optional<QColor> ButtonStyle::backgroundFor(const ButtonStates& states) const {
  if (!has(background)) return std::nullopt;
  if (states.disabled) {
    return filled_ || outlined_ ? QColor::fromRgba(colors::disabledBackground) : QColor(Qt::transparent);
  }
  if (filled_) return accent_;
  return outlined_ ? QColor(Qt::white) : QColor(Qt::transparent);
}

std::optional<QColor> ButtonStyle::foregroundFor(const ButtonStates& states) const {
  if (!has(foreground)) return std::nullopt;
  return states.disabled ? QColor::fromRgba(colors::disabledForeground) : contentColor();
}

// Only the strongest state counts, the tints are not added up: pressed and hovered together give
// 0.20, not 0.28.
std::optional<QColor> ButtonStyle::overlayFor(const ButtonStates& states) const {
  if (!has(overlay)) return std::nullopt;
  if (states.disabled) return QColor(Qt::transparent);
  if (states.pressed) return withOpacity(contentColor(), 0.20);
  if (states.focused) return withOpacity(contentColor(), 0.16);
  if (states.hovered) return withOpacity(contentColor(), 0.08);
  return QColor(Qt::transparent);
}

// A width of 0 is written as "border: none", which overrides a border from the theme; an empty
// optional writes nothing and leaves the theme's border alone.
std::optional<ButtonBorder> ButtonStyle::borderFor(const ButtonStates& states) const {
  if (!has(border)) return std::nullopt;
  if (states.disabled) {
    return outlined_ ? ButtonBorder{1, QColor::fromRgba(colors::divider)} : ButtonBorder{};
  }
  if (states.focused) return ButtonBorder{2, filled_ ? QColor::fromRgba(colors::focusRing) : accent_};
  return outlined_ ? ButtonBorder{1, accent_} : ButtonBorder{};
}

std::optional<ButtonMetrics> ButtonStyle::metricsOf() const {
  if (!has(metrics)) return std::nullopt;
  return ButtonMetrics{};
}

// Computes the getters once for each pseudo-state with just that flag set and joins the
// declarations into one rule. A rule whose parts are all masked out is skipped, so a style with no
// parts yields an empty string.
QString ButtonStyle::styleSheet(const QString& selector) const {
  // Later rules win among equally specific ones, which gives the order in
  // which the states are checked: disabled, pressed, focused, hovered.
  struct Rule {
    QString pseudo;
    ButtonStates states;
  };
  const Rule rules[] = {
      {QString(), {}},
      {QStringLiteral(":hover"), {.hovered = true}},
      {QStringLiteral(":focus"), {.focused = true}},
      {QStringLiteral(":pressed"), {.pressed = true}},
      {QStringLiteral(":disabled"), {.disabled = true}},
  };
  const auto metrics = metricsOf();
  QString sheet;
  for (const Rule& rule : rules) {
    QString body;
    const auto overlayColor = overlayFor(rule.states);
    if (const auto color = backgroundFor(rule.states)) {
      const QColor blended = blendColors(*color, overlayColor.value_or(Qt::transparent));
      body += QStringLiteral("background-color: %1;").arg(cssColor(blended));
    } else if (overlayColor) {
      // Without a background of its own the overlay lies over nothing.
      body += QStringLiteral("background-color: %1;").arg(cssColor(*overlayColor));
    }
    if (const auto color = foregroundFor(rule.states)) body += QStringLiteral("color: %1;").arg(cssColor(*color));
    const auto edge = borderFor(rule.states);
    if (edge) body += cssBorder(*edge);
    // With a 1px border the padding is 9px 15px, and with the 2px focus border 8px 14px, so border
    // and padding together stay at 10px and 16px.
    if (metrics) {
      // The border is drawn inside the padding so the label never moves.
      const int inset = edge ? edge->width : 0;
      body += QStringLiteral("padding: %1px %2px;")
                  .arg(std::max(0, metrics->paddingVertical - inset))
                  .arg(std::max(0, metrics->paddingHorizontal - inset));
      // Shape, font and icon size do not depend on the state, so they are written once in the
      // plain rule, which also applies in the other states.
      if (rule.pseudo.isEmpty()) {
        body += QStringLiteral(
                    "border-radius: %1px; font-size: %2px; font-weight: %3; min-height: %4px; "
                    "min-width: %5px; qproperty-iconSize: %6px %6px;")
                    .arg(metrics->cornerRadius)
                    .arg(metrics->textSize)
                    .arg(metrics->weight)
                    .arg(metrics->minimumHeight - 2 * metrics->paddingVertical)
                    .arg(std::max(0, metrics->minimumWidth - 2 * metrics->paddingHorizontal))
                    .arg(metrics->iconSize);
      }
    }
    if (!body.isEmpty()) sheet += selector + rule.pseudo + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
  }
  return sheet;
}

ButtonStyle carveloButtonStyle(QColor accent, bool filled, bool outlined) {
  return ButtonStyle(accent, filled, outlined);
}

// Leaves out the metrics, as its siblings below do, so padding, font and minimum size come from
// the theme. The object is built on the first call and lives until the program ends, so the
// reference may be kept.
const ButtonStyle& carveloDestructiveButtonStyle() {
  static const ButtonStyle style =
      carveloButtonStyle(QColor::fromRgba(kDestructiveAccent), true, false)
          .only(ButtonStyle::background | ButtonStyle::foreground | ButtonStyle::overlay | ButtonStyle::border);
  return style;
}

const ButtonStyle& carveloDestructiveTextButtonStyle() {
  static const ButtonStyle style =
      carveloButtonStyle(QColor::fromRgba(kDestructiveAccent))
          .only(ButtonStyle::background | ButtonStyle::foreground | ButtonStyle::overlay | ButtonStyle::border);
  return style;
}

const ButtonStyle& carveloDestructiveOutlinedButtonStyle() {
  static const ButtonStyle style =
      carveloButtonStyle(QColor::fromRgba(kDestructiveAccent), false, true)
          .only(ButtonStyle::background | ButtonStyle::foreground | ButtonStyle::overlay | ButtonStyle::border);
  return style;
}

// Without a background part, `styleSheet` writes the overlay itself as the background colour:
// transparent at rest, a light tint of the accent on hover.
const ButtonStyle& carveloDestructiveIconButtonStyle() {
  static const ButtonStyle style =
      carveloDestructiveTextButtonStyle().only(ButtonStyle::foreground | ButtonStyle::overlay);
  return style;
}

void setButtonKind(QAbstractButton* button, ButtonKind kind) {
  // Indexed by the value of `ButtonKind`, so both lists must keep the same order and length.
  static const char* const names[] = {"filled", "outlined", "text", "segment", "chip"};
  setStyleProperty(button, kKindProperty, QString::fromLatin1(names[static_cast<int>(kind)]));
}

void setButtonIcon(QAbstractButton* button, const QString& iconName) {
  constexpr int kIconSize = 18;
  const QString kind = button->property(kKindProperty).toString();
  // A button that was never marked has an empty property and counts as filled, as it does in the
  // theme.
  const bool filled = kind.isEmpty() || kind == QStringLiteral("filled");
  // The colour is chosen from the kind at the time of this call; call again after changing the
  // kind.
  const QColor color = filled ? QColor(Qt::white) : QColor::fromRgba(kDefaultButtonAccent);
  button->setIcon(lineIcon(iconName, kIconSize, color));
  button->setIconSize(QSize(kIconSize, kIconSize));
}

// The button is returned without a parent, so the caller has to place it in a layout or give it
// one. The kind is set before the icon because the icon's colour depends on it.
QPushButton* makeButton(const QString& text, ButtonKind kind, const ButtonParts& parts) {
  auto* button = new QPushButton(text);
  if (!parts.objectName.isEmpty()) button->setObjectName(parts.objectName);
  setButtonKind(button, kind);
  if (kind == ButtonKind::chip) button->setCheckable(true);
  if (!parts.icon.isEmpty()) setButtonIcon(button, parts.icon);
  // Mirroring the button's layout direction is what moves the icon to the other side of the text.
  if (parts.iconAfterText) button->setLayoutDirection(Qt::RightToLeft);
  return button;
}

// Replaces whatever style sheet the button had. Where the two conflict, a widget's own sheet wins
// over the application's, and the theme still fills in what this one does not mention.
void applyButtonStyle(QAbstractButton* button, const ButtonStyle& style) {
  button->setStyleSheet(style.styleSheet(QStringLiteral("QAbstractButton")));
}

}  // namespace carvelo
