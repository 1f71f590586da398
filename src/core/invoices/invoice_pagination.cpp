/*
 * Stacks the table rows and then the blocks down a page, keeping in y the height already used, and
 * opens a new page whenever the next part would pass the foot of the body.
 */
#include "core/invoices/invoice_pagination.h"

#include "core/support/errors.h"

namespace carvelo {

QList<FlowPage> paginateInvoice(const InvoiceFlow& flow) {
  QList<FlowPage> pages{FlowPage()};
  double y = 0;
  const auto fits = [&](double height) { return y + height <= flow.bodyHeight; };
  const auto newPage = [&] {
    pages.append(FlowPage());
    y = 0;
  };
  const auto place = [&](PlacedPart::Kind kind, int index, double height) {
    pages.last().append({kind, index, y});
    y += height;
  };

  const double header = flow.tableHeaderHeight;
  for (int row = 0; row < flow.rowHeights.size(); ++row) {
    const double height = flow.rowHeights.at(row);
    if (header + height > flow.bodyHeight) throw StateError(kInvoicePageOverflowText);
    const bool opensTable = row == 0;
    // The first row is tested together with its header, so the two are never parted. With a body
    // of 100, a header of 20 and rows of 30, two rows end at 80; the third would reach 110, so it
    // starts a new page at 20, under a repeated header.
    if (opensTable ? !fits(header + height) : !fits(height)) newPage();
    if (opensTable || y == 0) place(PlacedPart::Kind::tableHeader, 0, header);
    place(PlacedPart::Kind::row, row, height);
  }
  if (flow.rowHeights.isEmpty() && header > 0) {
    if (header > flow.bodyHeight) throw StateError(kInvoicePageOverflowText);
    place(PlacedPart::Kind::tableHeader, 0, header);
  }

  for (int index = 0; index < flow.blocksAfter.size(); ++index) {
    const FlowBlock& block = flow.blocksAfter.at(index);
    if (block.height > flow.bodyHeight) throw StateError(kInvoicePageOverflowText);
    if (y > 0 && !fits(block.spaceBefore + block.height)) newPage();
    if (y > 0) y += block.spaceBefore;
    place(PlacedPart::Kind::block, index, block.height);
  }
  return pages;
}

}  // namespace carvelo
