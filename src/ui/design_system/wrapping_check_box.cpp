/*
 * Measures and paints a check box by hand so that its text can wrap. A layout asks
 * heightForWidth(), which wraps the text in the width left beside the indicator; paintEvent()
 * starts the text at the same textLeft() with the same flags, so the painted lines break as they
 * were measured.
 */
#include "ui/design_system/wrapping_check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace carvelo {
namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

}  // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  // It narrows to what its parent offers and grows as tall as its lines.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrappingCheckBox::textLeft() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect WrappingCheckBox::textRect(int width) const {
  const int left = textLeft();
  // The zero height is only a start: boundingRect() grows it to fit the wrapped lines. One pixel
  // stays for the text even when the width is smaller than the indicator and its gap.
  return fontMetrics().boundingRect(QRect(left, 0, std::max(1, width - left), 0), kTextFlags, text());
}

int WrappingCheckBox::heightForWidth(int width) const {
  // One line keeps the box's own height.
  return std::max(QCheckBox::sizeHint().height(), textRect(width).height());
}

QSize WrappingCheckBox::minimumSizeHint() const {
  // As narrow as its longest word.
  int word = 0;
  // With words 40 and 65 pixels wide and textLeft() at 20, the least width comes to 85.
  for (const QString& part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    word = std::max(word, fontMetrics().horizontalAdvance(part));
  }
  return {textLeft() + word, QCheckBox::minimumSizeHint().height()};
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  QStyleOptionButton box = option;
  // The copy keeps the state flags, so the indicator still shows as checked or disabled.
  box.text.clear();
  box.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
  const int left = textLeft();
  painter.drawItemText(QRect(left, 0, width() - left, height()), kTextFlags, palette(), isEnabled(), text(),
                       QPalette::WindowText);
}

}  // namespace carvelo
