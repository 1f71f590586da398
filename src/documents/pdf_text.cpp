#include "documents/pdf_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace carvelo {

PdfText::PdfText(const QString& text, const QFont& font, double width, Qt::Alignment alignment,
                 QPaintDevice* device, QColor color)
    : color_(color) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout_ = std::make_unique<QTextLayout>(shown, font, device);
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_->setTextOption(option);
  layout_->beginLayout();
  for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height_));
    height_ += line.height();
    naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
  }
  layout_->endLayout();
  // An empty text still takes one line, as a label would.
  if (height_ == 0) height_ = QFontMetricsF(font, device).height();
}

PdfText::~PdfText() = default;
PdfText::PdfText(PdfText&&) noexcept = default;
PdfText& PdfText::operator=(PdfText&&) noexcept = default;

void PdfText::draw(QPainter& painter, QPointF topLeft) const {
  painter.setPen(color_);
  layout_->draw(&painter, topLeft);
}

int PdfText::lineCount() const { return layout_->lineCount(); }

double PdfText::lineHeight(int line) const { return layout_->lineAt(line).height(); }

void PdfText::drawLine(QPainter& painter, int line, QPointF topLeft) const {
  painter.setPen(color_);
  const QTextLine laid = layout_->lineAt(line);
  laid.draw(&painter, topLeft - QPointF(0, laid.y()));
}

double pdfTextWidth(const QString& text, const QFont& font, QPaintDevice* device) {
  return QFontMetricsF(font, device).horizontalAdvance(text);
}

}  // namespace carvelo
