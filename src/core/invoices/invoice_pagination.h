#pragma once

#include <QList>
#include <QString>

namespace carvelo {

inline const QString kInvoicePageOverflowText =
    QStringLiteral("The invoice has a part taller than a page and cannot be laid out.");

// A part of the page body that stays in one piece, with the space kept above
// it unless it starts a page.
struct FlowBlock {
  double spaceBefore = 0;
  double height = 0;
};

// The body of an invoice as the paginator sees it: the item table (a header
// row and its rows), then the blocks that follow it; every height in points.
struct InvoiceFlow {
  double bodyHeight = 0;  // between the page header and footer
  double tableHeaderHeight = 0;
  QList<double> rowHeights;
  QList<FlowBlock> blocksAfter;
};

// One placed part: the table's header row, a table row or a following block
// (by its index), and its top within the page body.
struct PlacedPart {
  enum class Kind { tableHeader, row, block };
  Kind kind = Kind::block;
  int index = 0;
  double top = 0;

  friend bool operator==(const PlacedPart&, const PlacedPart&) = default;
};

using FlowPage = QList<PlacedPart>;

// The pages of a flow. The table's header row opens the table and every
// page the table continues on, and never stands at a page's foot without a
// row under it; rows and blocks move whole to the next page when they do
// not fit. StateError kInvoicePageOverflowText when a part (a row with the
// header above it) is taller than the body.
QList<FlowPage> paginateInvoice(const InvoiceFlow& flow);

}  // namespace carvelo
