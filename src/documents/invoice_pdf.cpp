/*
 * Lays out an invoice as an A4 PDF in two passes and returns its bytes. Each piece of content
 * first becomes a Part, a measured height with a closure that paints it. The heights go to
 * paginateInvoice, which answers where each table header, row and block lands, and the second pass
 * calls the closures at those places. Texts are measured on the same writer that is later painted
 * on, so the heights still hold then. The page header and footer stay outside the pagination and
 * are painted on every page.
 */
#include "documents/invoice_pdf.h"

#include "core/formatting/money.h"
#include "core/invoices/invoice_pagination.h"
#include "core/records/calendar.h"
#include "core/support/errors.h"
#include "documents/pdf_font.h"
#include "documents/pdf_text.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace carvelo {

namespace {

// Every length is in points: the writer runs at 72 dots per inch, and its
// origin is the top left corner inside the margins.
constexpr double kMargin = 36;
// A4 is 595.28 by 841.89 points, so with 36 off each side the content area is 523.28 by 769.89.
constexpr double kPageHeight = 841.89;
constexpr double kContentWidth = 595.28 - 2 * kMargin;
constexpr double kContentHeight = kPageHeight - 2 * kMargin;
constexpr double kFooterGap = 8;
constexpr double kCellPadding = 5;
constexpr double kBoxPadding = 7;
constexpr double kLogoBox = 56;
constexpr double kLogoGap = 14;
constexpr double kRuleSpace = 6;
// The page header repeats on every page, so each of its texts keeps to a
// few lines and is cut with "…" beyond them: whatever the branding and the
// customer hold, the header takes at most about two fifths of the page.
constexpr int kNoticeLines = 2;
constexpr int kClinicNameLines = 2;
constexpr int kClinicAddressLines = 3;
constexpr int kHeaderFieldLines = 2;

const QColor kBrand(0x12, 0x3D, 0x38);
const QColor kStripe(0xEA, 0xF4, 0xF1);
const QColor kNotice(0xE6, 0x51, 0x00);

using Paint = std::function<void(QPainter&, QPointF)>;

// Something measured that paints itself at a top-left corner.
struct Part {
  // The position is given only when painting, so one measured part, such as the page header, can
  // be painted on many pages.
  double height = 0;
  Paint paint;
};

// A part with the space kept above it.
struct Spaced {
  double spaceBefore = 0;
  Part part;
};

// Sets the items below each other, each top being the sum of all heights and spaces before it. A
// part 20 high, then one 10 high with 6 above it, get the tops 0 and 26 and a whole of 36.
Part stacked(const QList<Spaced>& items) {
  Part whole;
  QList<std::pair<double, Paint>> placed;
  for (const Spaced& item : items) {
    whole.height += item.spaceBefore;
    placed.append({whole.height, item.part.paint});
    whole.height += item.part.height;
  }
  // The list is captured by value, since the part is painted long after this call has returned.
  whole.paint = [placed](QPainter& painter, QPointF at) {
    for (const auto& [top, paint] : placed) paint(painter, at + QPointF(0, top));
  };
  return whole;
}

// Measures texts on the writer, in the invoice's one font.
class Typesetter {
 public:
  // The family is looked up once: finding it compares the whole font file.
  Typesetter(const QByteArray& fontBytes, QPaintDevice* device) : font_(pdfFont(fontBytes, 12)), device_(device) {}

  QFont font(double points) const { return pdfFontAt(font_, points); }

  // `text` cut to `lines` lines of `width`; 0 lines keeps it whole.
  QString within(const QString& text, double points, double width, int lines) const {
    return lines > 0 ? pdfTextWithin(text, font(points), width, lines, device_) : text;
  }

  // The laid-out text is shared because paint closures are copied along with their parts; each
  // copy keeps the same layout alive.
  std::shared_ptr<PdfText> text(const QString& text, double points, double width,
                                Qt::Alignment alignment = Qt::AlignLeft, QColor color = Qt::black) const {
    return std::make_shared<PdfText>(text, font(points), width, alignment, device_, color);
  }

  Part part(const QString& text, double points, double width, Qt::Alignment alignment = Qt::AlignLeft,
            QColor color = Qt::black, int lines = 0) const {
    // The text is cut with the same font and width it is then laid out with, so the line limit
    // holds in the result.
    const auto laid = this->text(within(text, points, width, lines), points, width, alignment, color);
    return {laid->height(), [laid](QPainter& painter, QPointF at) { laid->draw(painter, at); }};
  }

  // A paragraph as one part per line, for the pages to break between.
  QList<Part> lines(const QString& text, double points) const {
    // The whole paragraph is laid out once and shared by its line parts, each of which draws only
    // its own line. The height is taken per line, so parts stacked without space add up to the
    // paragraph.
    const auto laid = this->text(text, points, kContentWidth);
    QList<Part> parts;
    for (int line = 0; line < laid->lineCount(); ++line) {
      parts.append(
          {laid->lineHeight(line), [laid, line](QPainter& painter, QPointF at) { laid->drawLine(painter, line, at); }});
    }
    return parts;
  }

  // One line `width` wide split in two: `left` takes what `right` leaves,
  // `gap` apart; each side cut to `lines` lines unless that is 0.
  Part pair(const QString& left, const QString& right, double points, double rightLimit, double gap = 12,
            double width = kContentWidth, int lines = 0) const {
    // The right text gets its natural width up to rightLimit, and one point more so that it does
    // not wrap at exactly its own width. With a text 80 wide, the full content width and a gap of
    // 12, the right side gets 81 and the left 430.28. Text beyond the limit wraps, or is cut when
    // lines is set.
    const double rightWidth = std::min(pdfTextWidth(right, font(points), device_) + 1, rightLimit);
    const double leftWidth = width - rightWidth - gap;
    const auto first = text(within(left, points, leftWidth, lines), points, leftWidth);
    const auto second = text(within(right, points, rightWidth, lines), points, rightWidth, Qt::AlignRight);
    // The taller side sets the height, so whatever follows clears both. The captured right is the
    // x offset of the right column, not the text.
    return {std::max(first->height(), second->height()),
            [first, second, right = width - rightWidth](QPainter& painter, QPointF at) {
              first->draw(painter, at);
              second->draw(painter, at + QPointF(right, 0));
            }};
  }

 private:
  QFont font_;
  QPaintDevice* device_;
};

// The clinic's name and address, centred over the full width without a logo. With one, the text is
// left-aligned in the 453.28 points beside the box and the name is set smaller, at 20 instead of
// 26.
Part brandRow(const Typesetter& type, const InvoiceConfiguration& configuration, const QImage& logo) {
  const bool withLogo = !logo.isNull();
  const double width = withLogo ? kContentWidth - kLogoBox - kLogoGap : kContentWidth;
  const Qt::Alignment alignment = withLogo ? Qt::AlignLeft : Qt::AlignHCenter;
  QList<Spaced> lines{
      {0, type.part(configuration.clinicName, withLogo ? 20 : 26, width, alignment, kBrand, kClinicNameLines)}};
  if (!configuration.clinicAddress.isEmpty()) {
    lines.append({0, type.part(configuration.clinicAddress, 12, width, alignment, Qt::black, kClinicAddressLines)});
  }
  const Part block = stacked(lines);
  if (!withLogo) return block;
  // The row is at least as high as the logo box, and the lower of the two is centred against the
  // other: a block 40 high starts 8 down, while beside a block 90 high the box starts 17 down.
  const double height = std::max(kLogoBox, block.height);
  return {height, [block, logo, height](QPainter& painter, QPointF at) {
            // The logo keeps its proportions inside the square box: 200 by 100 pixels become 56 by
            // 28 points, placed 14 down in the box.
            QSizeF fitted = QSizeF(logo.size()).scaled(kLogoBox, kLogoBox, Qt::KeepAspectRatio);
            const QPointF box = at + QPointF(0, (height - kLogoBox) / 2);
            painter.drawImage(
                QRectF(box + QPointF((kLogoBox - fitted.width()) / 2, (kLogoBox - fitted.height()) / 2), fitted), logo);
            block.paint(painter, at + QPointF(kLogoBox + kLogoGap, (height - block.height) / 2));
          }};
}

// Takes 13 points in all: 6 of space, the line of 1, and 6 of space.
Part rule() {
  return {2 * kRuleSpace + 1, [](QPainter& painter, QPointF at) {
            painter.fillRect(QRectF(at + QPointF(0, kRuleSpace), QSizeF(kContentWidth, 1)), kBrand);
          }};
}

Part pageHeader(const Typesetter& type, const InvoiceDocument& document, const InvoiceConfiguration& configuration,
                const QImage& logo) {
  const Sale& sale = document.sale();
  QList<Spaced> items;
  // The brand row keeps 10 points above it only when a notice precedes it.
  double next = 0;
  if (!configuration.notice.isEmpty()) {
    items.append({0, type.part(configuration.notice, 9, kContentWidth, Qt::AlignLeft, kNotice, kNoticeLines)});
    next = 10;
  }
  items.append({next, brandRow(type, configuration, logo)});
  items.append({0, rule()});
  const auto field = [&](const QString& text) {
    return type.part(text, 12, kContentWidth, Qt::AlignLeft, Qt::black, kHeaderFieldLines);
  };
  // The right side may take at most half the width, so a long value there cannot squeeze out the
  // left one.
  items.append({0, type.pair(QStringLiteral("Bill No.: ") + sale.displayInvoice(),
                             QStringLiteral("Date: ") + recordDate(sale.date), 12, kContentWidth / 2, 12, kContentWidth,
                             kHeaderFieldLines)});
  items.append({5, field(QStringLiteral("PAN No.: ") + configuration.pan)});
  items.append({5, field(QStringLiteral("Name: ") + sale.customer)});
  items.append({5, type.pair(QStringLiteral("Address: ") + document.customerAddress(),
                             QStringLiteral("M.No.: ") + document.customerPhone(), 12, kContentWidth / 2, 12,
                             kContentWidth, kHeaderFieldLines)});
  // An empty part whose 16 points of space count towards the header's height, which keeps the body
  // clear of the last field.
  items.append({16, Part{0, [](QPainter&, QPointF) {}}});
  return stacked(items);
}

// The item table: S.No., Particulars, Qty, Rate, Amount in widths 1 : 5 : 1 : 2.5 : 2.5.
class ItemTable {
 public:
  // The units add up to 12, so one is 43.61 points wide. The columns start at about 0, 43.61,
  // 261.64, 305.25 and 414.26, and the last ends at the right edge of the content.
  explicit ItemTable(const Typesetter& type) : type_(type) {
    const double units[] = {1, 5, 1, 2.5, 2.5};
    double left = 0;
    for (double unit : units) {
      const double width = kContentWidth * unit / 12;
      columns_.append({left, width});
      left += width;
    }
  }

  Part header() const {
    return row({QStringLiteral("S.No."), QStringLiteral("Particulars"), QStringLiteral("Qty"), QStringLiteral("Rate"),
                QStringLiteral("Amount")},
               kBrand, Qt::white, true);
  }

  // Positions count from 1, so the second, fourth and further even rows are striped.
  Part line(int position, const InvoiceDocument& document, const SaleLine& line) const {
    return row({QString::number(position), document.particulars(line), QString::number(line.quantity),
                formatMoney(line.unitPriceMinor), formatMoney(lineGrossMinor(line))},
               position % 2 == 0 ? kStripe : QColor(Qt::white), Qt::black, false);
  }

 private:
  struct Column {
    double left;
    double width;
  };

  // Lays out all cells first, because the tallest decides the height of the row. Cells are not cut
  // to a number of lines: a long name in Particulars makes the row higher instead.
  Part row(const QStringList& cells, QColor background, QColor ink, bool heading) const {
    QList<std::shared_ptr<PdfText>> texts;
    double height = 0;
    for (int column = 0; column < cells.size(); ++column) {
      const Qt::Alignment alignment = column == 0   ? Qt::AlignHCenter
                                      : column == 1 ? (heading ? Qt::AlignHCenter : Qt::AlignLeft)
                                                    : Qt::AlignRight;
      texts.append(type_.text(cells.at(column), 10, columns_.at(column).width - 2 * kCellPadding, alignment, ink));
      // With a tallest text of 36 the row is 46 high, and a centred cell of 12 starts 17 down.
      height = std::max(height, texts.last()->height() + 2 * kCellPadding);
    }
    // The closure gets its own copy of the columns, so it does not depend on this table when it
    // paints.
    const QList<Column> columns = columns_;
    return {height, [texts, columns, height, background, heading](QPainter& painter, QPointF at) {
              painter.fillRect(QRectF(at, QSizeF(kContentWidth, height)), background);
              for (int column = 0; column < texts.size(); ++column) {
                const auto& text = texts.at(column);
                // Particulars start at the top; every other cell is centred upright.
                const bool top = column == 1 && !heading;
                const double y = top ? kCellPadding : (height - text->height()) / 2;
                text->draw(painter, at + QPointF(columns.at(column).left + kCellPadding, y));
              }
              // The borders come after the background, which would otherwise cover them. The
              // rectangle already draws the left edge, so the dividers start at the second column.
              painter.setPen(QPen(Qt::black, 1));
              painter.setBrush(Qt::NoBrush);
              painter.drawRect(QRectF(at, QSizeF(kContentWidth, height)));
              for (int column = 1; column < columns.size(); ++column) {
                const double x = at.x() + columns.at(column).left;
                painter.drawLine(QPointF(x, at.y()), QPointF(x, at.y() + height));
              }
            }};
  }

  // Held by reference: the typesetter must outlive the table.
  const Typesetter& type_;
  QList<Column> columns_;
};

// A box of the totals: the label at the left, the amount at the right.
Part totalBox(const Typesetter& type, const QString& label, const QString& amount, double width, QColor background) {
  // The amount may take up to half the inner width. Neither side is cut, so a long label or amount
  // wraps and the box grows with it.
  const double inner = width - 2 * kBoxPadding;
  const Part line = type.pair(label, amount, 12, inner / 2, 8, inner);
  const double height = line.height + 2 * kBoxPadding;
  return {height, [=](QPainter& painter, QPointF at) {
            painter.fillRect(QRectF(at, QSizeF(width, height)), background);
            line.paint(painter, at + QPointF(kBoxPadding, kBoxPadding));
          }};
}

Part totalsRow(const Typesetter& type, const Sale& sale) {
  // Two columns with 16 points between them, each 253.64 wide: the amount in words at the left,
  // the boxes at the right.
  const double half = (kContentWidth - 16) / 2;
  const Part words = stacked({{0, type.part(QStringLiteral("Rupees in words"), 12, half, Qt::AlignLeft, kBrand)},
                              {6, type.part(nprAmountInWords(sale.totalMinor), 12, half)}});
  const Part boxes = stacked({
      {0, totalBox(type, QStringLiteral("Total"), grossTotalText(sale), half, Qt::white)},
      {0, totalBox(type, discountLabel(sale), formatMoney(sale.discountMinor), half, Qt::white)},
      {0, totalBox(type, QStringLiteral("Grand amount"), formatMoney(sale.totalMinor), half, kStripe)},
  });
  // The higher column counts, so the next block starts below both.
  return {std::max(words.height, boxes.height), [words, boxes, half](QPainter& painter, QPointF at) {
            words.paint(painter, at);
            boxes.paint(painter, at + QPointF(half + 16, 0));
          }};
}

// What follows the table, each a block that keeps together.
QList<Spaced> closingBlocks(const Typesetter& type, const InvoiceDocument& document,
                            const InvoiceConfiguration& configuration) {
  const Sale& sale = document.sale();
  const auto line = [&](const QString& text, double points = 12) { return type.part(text, points, kContentWidth); };
  QList<Spaced> blocks{{12, totalsRow(type, sale)}, {12, line(QStringLiteral("Paid: ") + formatMoney(sale.paidMinor))}};
  if (document.creditMinor() > 0) {
    blocks.append({0, line(QStringLiteral("Subsequent return credits: ") + formatMoney(document.creditMinor()))});
  }
  if (document.cashRefundMinor() > 0) {
    blocks.append({0, line(QStringLiteral("Cash refunded after returns: ") + formatMoney(document.cashRefundMinor()))});
  }
  blocks.append({0, line(QStringLiteral("Outstanding: ") + formatMoney(document.balanceMinor()))});
  blocks.append({0, line(QStringLiteral("Status: ") + document.settlementStatus())});
  // Space above the next line of long text: 16 before the first, then 0. It carries over from one
  // paragraph to the next, so the invoice footer follows directly below the supporting
  // information, or gets the 16 itself when there is none.
  double space = 16;
  // These two may be long: they run on over pages line by line.
  const QString& insurance = configuration.insurance;
  const QString supporting = insurance.isEmpty() ? QString() : QStringLiteral("Supporting information: ") + insurance;
  for (const QString& paragraph : {supporting, configuration.invoiceFooter}) {
    // Each line becomes a block of its own, which lets a page end between any two; an empty
    // paragraph adds nothing and leaves the space as it was.
    for (const Part& part : paragraph.isEmpty() ? QList<Part>() : type.lines(paragraph, 12)) {
      blocks.append({space, part});
      space = 0;
    }
  }
  // The signature line has 28 points above it after long text, and 16 + 28 = 44 when there was
  // none.
  blocks.append(
      {space + 28, type.pair(QStringLiteral("E&OE"), QStringLiteral("Authorized signature"), 12, kContentWidth / 2)});
  blocks.append({0, line(QStringLiteral("This document does not guarantee insurance reimbursement or certify tax "
                                        "compliance."),
                         9)});
  return blocks;
}

Part pageFooter(const Typesetter& type, int page, int pages) {
  return type.pair(QStringLiteral("CARVELO \u00b7 INVOICE"), QStringLiteral("%1 / %2").arg(page).arg(pages), 8,
                   kContentWidth / 2);
}

}  // namespace

QByteArray generateInvoicePdf(const InvoiceDocument& document, const InvoiceConfiguration& configuration,
                              const QByteArray& fontBytes) {
  checkInvoiceConfiguration(configuration);
  // Stays null without a logo, and also when its bytes cannot be decoded; brandRow then sets the
  // text alone.
  QImage logo;
  if (configuration.invoiceLogo) logo = QImage::fromData(*configuration.invoiceLogo);

  QByteArray bytes;
  // The writer sends its output through the buffer into bytes, so both must stay alive until
  // painting has ended.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(72);
  writer.setCreator(QString());
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));

  // First pass: measure every part and break the pages, so that each
  // footer knows the page count.
  const Typesetter type(fontBytes, &writer);
  const Part header = pageHeader(type, document, configuration, logo);
  // The page count is not known yet, so a footer reading 1 / 1 gives the height for all; the real
  // numbers change the width of that short text, not its height.
  const double footerHeight = pageFooter(type, 1, 1).height;
  const ItemTable table(type);
  const Part tableHeader = table.header();
  QList<Part> rows;
  for (int at = 0; at < document.lines().size(); ++at) {
    rows.append(table.line(at + 1, document, document.lines().at(at)));
  }
  const QList<Spaced> blocks = closingBlocks(type, document, configuration);

  InvoiceFlow flow;
  // What the header, the footer and the gap above it leave of each page: a header of 200 and a
  // footer of 10 leave 769.89 - 200 - 10 - 8 = 551.89.
  flow.bodyHeight = kContentHeight - header.height - footerHeight - kFooterGap;
  flow.tableHeaderHeight = tableHeader.height;
  // Heights go in with the order of rows and blocks kept, because the second pass uses each placed
  // index to look up its part in these lists.
  for (const Part& row : rows) flow.rowHeights.append(row.height);
  for (const Spaced& block : blocks) flow.blocksAfter.append({block.spaceBefore, block.part.height});
  // Stops before pagination when the header and footer alone fill the page and no content could be
  // placed.
  if (flow.bodyHeight <= 0) throw StateError(kInvoicePageOverflowText);
  const QList<FlowPage> pages = paginateInvoice(flow);

  // Second pass: paint.
  QPainter painter;
  // Beginning to paint opens the first page, so newPage is called only from the second page on.
  if (!painter.begin(&writer)) throw StateError(kInvoicePdfWriteFailedText);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int page = 0; page < pages.size(); ++page) {
    if (page > 0 && !writer.newPage()) throw StateError(kInvoicePdfWriteFailedText);
    header.paint(painter, QPointF(0, 0));
    for (const PlacedPart& placed : pages.at(page)) {
      // The placed tops count from the start of the body, which lies below the header.
      const QPointF at(0, header.height + placed.top);
      switch (placed.kind) {
        case PlacedPart::Kind::tableHeader:
          tableHeader.paint(painter, at);
          break;
        case PlacedPart::Kind::row:
          rows.at(placed.index).paint(painter, at);
          break;
        case PlacedPart::Kind::block:
          blocks.at(placed.index).part.paint(painter, at);
          break;
      }
    }
    const Part footer = pageFooter(type, page + 1, static_cast<int>(pages.size()));
    // Set from the bottom by the measured height, so the footer stands at the same place on every
    // page, however full the body is.
    footer.paint(painter, QPointF(0, kContentHeight - footerHeight));
  }
  // Ending the painter completes the document, so bytes is whole only after this succeeds.
  if (!painter.end()) throw StateError(kInvoicePdfWriteFailedText);
  return bytes;
}

}  // namespace carvelo
