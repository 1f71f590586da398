#include "documents/pdf_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace carvelo {

namespace {

// A layout of `text` whose line feeds break lines; call `breakLines` next.
std::unique_ptr<QTextLayout> layoutOf(const QString& text, const QFont& font, QPaintDevice* device) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return std::make_unique<QTextLayout>(shown, font, device);
}

// Breaks the text into lines of `width`, at words where it can and inside a
// word too long for the width.
template <typename EachLine>
void breakLines(QTextLayout& layout, double width, Qt::Alignment alignment, EachLine eachLine) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    eachLine(line);
  }
  layout.endLayout();
}

int lineCountOf(const QString& text, const QFont& font, double width, QPaintDevice* device) {
  const auto layout = layoutOf(text, font, device);
  breakLines(*layout, width, Qt::AlignLeft, [](QTextLine&) {});
  return layout->lineCount();
}

}  // namespace

PdfText::PdfText(const QString& text, const QFont& font, double width, Qt::Alignment alignment, QPaintDevice* device,
                 QColor color)
    : layout_(layoutOf(text, font, device)), color_(color) {
  breakLines(*layout_, width, alignment, [this](QTextLine& line) {
    line.setPosition(QPointF(0, height_));
    height_ += line.height();
    naturalWidth_ = std::max(naturalWidth_, line.naturalTextWidth());
  });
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

QString pdfTextWithin(const QString& text, const QFont& font, double width, int maxLines, QPaintDevice* device) {
  const auto layout = layoutOf(text, font, device);
  breakLines(*layout, width, Qt::AlignLeft, [](QTextLine&) {});
  if (maxLines < 1 || layout->lineCount() <= maxLines) return text;
  // The lines before the last one stay as they were; the last one takes
  // what follows on one line, cut with an ellipsis.
  const int lastStart = layout->lineAt(maxLines - 1).textStart();
  QString rest = text.mid(lastStart);
  rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QFontMetricsF metrics(font, device);
  QString cut = text.left(lastStart) + QChar(0x2026);
  for (double room = width; room > 0; room -= 1) {
    cut = text.left(lastStart) + metrics.elidedText(rest, Qt::ElideRight, room);
    if (lineCountOf(cut, font, width, device) <= maxLines) break;
  }
  return cut;
}

double pdfTextWidth(const QString& text, const QFont& font, QPaintDevice* device) {
  return QFontMetricsF(font, device).horizontalAdvance(text);
}

}  // namespace carvelo
