/*
 * Builds a muted icon-and-label row whose message lives in the tool-tip and the accessible name. A
 * press shows the same tool-tip at once, so the message can also be read without hovering.
 */
#include "ui/design_system/info_hint.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/typography.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>

namespace carvelo {

QString infoHintToolTip(const QString& message, int naturalWidth) {
  // Rich text lets the tool-tip wrap; the table caps its width.
  const int width = std::min(naturalWidth, InfoHint::kToolTipMaxWidth);
  // The message is escaped, so "<" shows as typed, and filled in last, so a "%1" inside it is not
  // taken for a placeholder. A natural width of 200 stays 200; 900 becomes 360.
  return QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>").arg(width).arg(message.toHtmlEscaped());
}

InfoHint::InfoHint(const QString& message, const QString& label, QWidget* parent)
    : QWidget(parent), message_(message), label_(label) {
  const QColor muted = QColor::fromRgba(colors::muted);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(4);
  auto* icon = new QLabel;
  icon->setPixmap(linePixmap(QStringLiteral("info_outline"), 16, muted));
  icon->setFixedSize(16, 16);
  auto* text = new QLabel(label_);
  applyTextStyle(text, {.size = 12, .color = muted});
  layout->addWidget(icon);
  layout->addWidget(text);
  layout->addStretch(1);
  const QFontMetrics metrics(font());
  setToolTip(infoHintToolTip(message_, metrics.horizontalAdvance(message_)));
  setAccessibleName(label_ + QStringLiteral(": ") + message_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void InfoHint::mousePressEvent(QMouseEvent* event) {
  // The tip goes away after ten seconds or once the cursor leaves this widget's rectangle.
  QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this, rect(), kTapShowMs);
  QWidget::mousePressEvent(event);
}

}  // namespace carvelo
