/*
 * Keeps the whole text in fullText_ and hands QLabel only the part that fits. Changes of text,
 * size, font or style end in elide(), which measures the cut again.
 */
#include "ui/design_system/elided_label.h"

#include <QEvent>

namespace carvelo {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  fullText_ = text;
  updateGeometry();
  elide();
}

// Measured from fullText_, not from the shown text; otherwise a label once shortened would not ask
// for its room back.
QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(fullText_) + margins.left() + margins.right() + 1,
          QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  // It may shrink to its ellipsis.
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
          QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
  const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideRight, contentsRect().width());
  // Setting a label's text can start another layout pass, so an unchanged text is not set again.
  if (shown != text()) QLabel::setText(shown);
  // An empty tool tip removes the one left from a narrower width.
  setToolTip(shown == fullText_ ? QString() : fullText_);
  setAccessibleName(fullText_);
}

}  // namespace carvelo
