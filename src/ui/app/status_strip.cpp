/*
 * Draws a coloured band with centred text that takes one line or two depending on its width. One
 * function splits and elides the text, and both the height calculation and the painting go through
 * it, so the reserved height matches the lines drawn. The band passes the height-for-width
 * behaviour on to its parent layout through its size policy.
 */
#include "ui/app/status_strip.h"

#include "ui/design_system/line_icons.h"
#include "ui/design_system/typography.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace carvelo {

// Lets QTextLayout find the breaks and copies out each line's text. With maxLines 2, the first
// line is cut at its break and the second receives everything after it, which elidedText shortens
// if it is wider than the width. Empty text or a limit below 1 gives no lines.
QStringList elideToLines(const QString& text, const QFont& font, int width, int maxLines) {
  if (text.isEmpty() || maxLines < 1) return {};
  width = std::max(width, 1);
  QTextLayout layout(text, font);
  QTextOption option(Qt::AlignHCenter);
  // Breaks inside a word when the word alone is wider than the line.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines - 1) {
      // The last allowed line takes the rest of the text, elided.
      const QString rest = text.mid(line.textStart());
      lines.append(QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width));
      break;
    }
    lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

StatusStripText::StatusStripText(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("workspace-status-text"));
  setFont(carveloFont(12));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setAccessibleName(text_);
}

QStringList StatusStripText::lines() const { return elideToLines(text_, font(), width(), kMaxLines); }

// Counts at least one line, so empty text still keeps a line's height.
int StatusStripText::heightForWidth(int width) const {
  const int count = static_cast<int>(elideToLines(text_, font(), width, kMaxLines).size());
  return std::max(count, 1) * fontMetrics().lineSpacing();
}

// Asks for the whole text on a single line with one pixel to spare; narrower widths are handled by
// heightForWidth.
QSize StatusStripText::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().lineSpacing()};
}

QSize StatusStripText::minimumSizeHint() const { return {1, fontMetrics().lineSpacing()}; }

void StatusStripText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QColor::fromRgba(StatusStrip::kTextColor));
  const int lineHeight = fontMetrics().lineSpacing();
  const QStringList shown = lines();
  // Centres the block vertically: height 40 with two lines of 15 starts at 5. A widget too short
  // for its lines starts at 0, keeping the first line in view.
  const int top = std::max(0, (height() - lineHeight * static_cast<int>(shown.size())) / 2);
  for (int i = 0; i < shown.size(); ++i) {
    painter.drawText(QRect(0, top + i * lineHeight, width(), lineHeight), Qt::AlignCenter, shown[i]);
  }
}

StatusStrip::StatusStrip(bool offline, const QString& text, QWidget* parent)
    : QWidget(parent), offline_(offline), text_(new StatusStripText(text)) {
  setObjectName(QStringLiteral("workspace-status-strip"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(offline ? kOfflineBackground : kReadOnlyBackground));
  setPalette(palette);
  // Grows to a second line of text when the width asks for it.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Without this flag the parent layout would not ask the strip for a height that depends on its
  // width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 12, 4);
  row->setSpacing(0);
  row->addStretch();
  if (offline) {
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("workspace-status-offline-icon"));
    icon->setPixmap(linePixmap(QStringLiteral("cloud_off"), 16, QColor::fromRgba(kTextColor)));
    icon->setFixedSize(16, 16);
    icon_ = icon;
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(8);
  }
  row->addWidget(text_);
  row->addStretch();
}

}  // namespace carvelo
