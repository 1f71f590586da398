#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

#include <memory>

class QPainter;
class QPaintDevice;
class QTextLayout;

namespace carvelo {

// A paragraph laid out once for a width on a paint device: line feeds break
// lines, long words break anywhere. Measured in the device's units.
class PdfText {
 public:
  PdfText(const QString& text, const QFont& font, double width, Qt::Alignment alignment, QPaintDevice* device,
          QColor color = Qt::black);
  ~PdfText();
  PdfText(PdfText&&) noexcept;
  PdfText& operator=(PdfText&&) noexcept;

  double height() const { return height_; }
  // The widest line.
  double naturalWidth() const { return naturalWidth_; }
  void draw(QPainter& painter, QPointF topLeft) const;

  // Each line alone, so a long paragraph can run on to the next page.
  int lineCount() const;
  double lineHeight(int line) const;
  void drawLine(QPainter& painter, int line, QPointF topLeft) const;

 private:
  std::unique_ptr<QTextLayout> layout_;
  QColor color_;
  double height_ = 0;
  double naturalWidth_ = 0;
};

// `text` as it fits in `maxLines` lines of `width`: itself when it does,
// else its first lines with the last one cut and ended with "…".
QString pdfTextWithin(const QString& text, const QFont& font, double width, int maxLines, QPaintDevice* device);

// The width `text` takes on one line in `font` on `device`.
double pdfTextWidth(const QString& text, const QFont& font, QPaintDevice* device);

}  // namespace carvelo
