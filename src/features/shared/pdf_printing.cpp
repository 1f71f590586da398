/*
 * Prints a PDF by rendering each page to an image and painting it on the printer. The document is
 * checked before painting begins, so unreadable bytes start no job.
 */
#include "features/shared/pdf_printing.h"

#include "core/support/errors.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>

#include <algorithm>

namespace carvelo {

namespace {

// Pages are rendered no finer than this: an A4 page at 1200 dpi would be
// half a gigabyte of pixels, and 300 dpi is what paper shows.
constexpr int kMaxRenderDpi = 300;

}  // namespace

void printPdfPages(QPrinter& printer, const QByteArray& pdf) {
  // Declared before the document, which reads from it, so it is destroyed after it.
  QBuffer buffer;
  buffer.setData(pdf);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&buffer);
  if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
    throw StateError(kUnreadablePrintDocumentText);
  }

  // Puts the origin at the paper's corner, matching the paper rectangle used below.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) throw StateError(kPrinterRefusedText);
  const double dpi = std::min(printer.resolution(), kMaxRenderDpi);
  const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
  for (int page = 0; page < document.pageCount(); ++page) {
    // begin() already opened the first page; calling newPage() for it would print a blank sheet.
    if (page > 0 && !printer.newPage()) {
      painter.end();
      throw StateError(kPrinterRefusedText);
    }
    const QSizeF points = document.pagePointSize(page);
    // A point is 1/72 inch: at 300 dpi a page of 595 x 842 points becomes 2479 x 3508 pixels.
    const QImage image = document.render(page, (points * dpi / 72).toSize());
    const QSizeF fitted = points.scaled(paper.size(), Qt::KeepAspectRatio);
    const QPointF corner =
        paper.topLeft() + QPointF((paper.width() - fitted.width()) / 2, (paper.height() - fitted.height()) / 2);
    painter.drawImage(QRectF(corner, fitted), image);
  }
  if (!painter.end()) throw StateError(kPrinterRefusedText);
}

}  // namespace carvelo
