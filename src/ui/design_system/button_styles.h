#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QAbstractButton;
class QPushButton;

namespace carvelo {

// The interaction states a button style answers for.
struct ButtonStates {
  bool disabled = false;
  bool pressed = false;
  bool focused = false;
  bool hovered = false;
};

struct ButtonBorder {
  int width = 0;  // 0: no border
  QColor color;
  friend bool operator==(const ButtonBorder&, const ButtonBorder&) = default;
};

// Size and shape of a button kind.
struct ButtonMetrics {
  double textSize = 13;
  int weight = 600;
  int paddingHorizontal = 16;
  int paddingVertical = 10;
  int minimumWidth = 44;
  int minimumHeight = 44;
  int iconSize = 18;
  int cornerRadius = 8;
};

// A button look resolved per state. A style made from another keeps only
// some parts; the missing parts come from the theme of the button's kind.
class ButtonStyle {
 public:
  enum Part { background = 1, foreground = 2, overlay = 4, border = 8, metrics = 16, all = 31 };

  ButtonStyle(QColor accent, bool filled, bool outlined);

  ButtonStyle only(int parts) const;
  bool has(Part part) const { return (parts_ & part) != 0; }

  std::optional<QColor> backgroundFor(const ButtonStates& states) const;
  std::optional<QColor> foregroundFor(const ButtonStates& states) const;
  std::optional<QColor> overlayFor(const ButtonStates& states) const;
  std::optional<ButtonBorder> borderFor(const ButtonStates& states) const;
  std::optional<ButtonMetrics> metricsOf() const;

  // Style-sheet rules for `selector` and its hover, focus, pressed and
  // disabled states; the overlay is blended into the background.
  QString styleSheet(const QString& selector) const;

 private:
  QColor contentColor() const;

  QColor accent_;
  bool filled_;
  bool outlined_;
  int parts_ = all;
};

inline constexpr QRgb kDefaultButtonAccent = 0xFF1748AD;

ButtonStyle carveloButtonStyle(QColor accent = QColor::fromRgba(kDefaultButtonAccent), bool filled = false,
                               bool outlined = false);

const ButtonStyle& carveloDestructiveButtonStyle();
const ButtonStyle& carveloDestructiveTextButtonStyle();
const ButtonStyle& carveloDestructiveOutlinedButtonStyle();
const ButtonStyle& carveloDestructiveIconButtonStyle();

// The kinds the theme styles; a push button is filled unless marked. A chip
// is a checkable filter label.
enum class ButtonKind { filled, outlined, text, segment, chip };
void setButtonKind(QAbstractButton* button, ButtonKind kind);

// The theme's line icon in the button's content colour; set the kind first.
void setButtonIcon(QAbstractButton* button, const QString& iconName);

// What a made push button carries besides its text and kind.
struct ButtonParts {
  QString objectName;  // empty: unnamed
  QString icon;        // a line icon's name; empty: none
  bool iconAfterText = false;
};

// A push button of the theme's kind; a chip is made checkable.
QPushButton* makeButton(const QString& text, ButtonKind kind, const ButtonParts& parts = {});

// Gives one button its own style over the theme of its kind.
void applyButtonStyle(QAbstractButton* button, const ButtonStyle& style);

// `top` drawn over `bottom`.
QColor blendColors(const QColor& bottom, const QColor& top);

}  // namespace carvelo
