/*
 * Checks how table rows and the blocks after them are spread over pages of a fixed body height.
 * Flows give the body height, the header height, the row heights and then each block as space
 * before and height.
 */
#include "core/invoices/invoice_pagination.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace invoice_pagination_test {

using Kind = PlacedPart::Kind;

PlacedPart header(double top) { return {Kind::tableHeader, 0, top}; }
PlacedPart row(int index, double top) { return {Kind::row, index, top}; }
PlacedPart block(int index, double top) { return {Kind::block, index, top}; }

TEST(InvoicePagination, AFlowThatFitsStaysOnOnePageWithItsSpaces) {
  // The rows end at 50, so the first block starts at 50 + 12 = 62 and the second directly below it
  // at 72.
  const InvoiceFlow flow{100, 10, {20, 20}, {{12, 10}, {0, 5}}};
  EXPECT_EQ(paginateInvoice(flow), (QList<FlowPage>{{header(0), row(0, 10), row(1, 30), block(0, 62), block(1, 72)}}));
}

TEST(InvoicePagination, TheTableHeaderOpensEveryPageTheTableContinuesOn) {
  // Row 2 would end at 130 and moves on. Row 3 would end at 50 + 51 = 101, one unit past the body,
  // and needs a third page.
  const InvoiceFlow flow{100, 10, {40, 40, 40, 51}, {}};
  EXPECT_EQ(paginateInvoice(flow),
            (QList<FlowPage>{{header(0), row(0, 10), row(1, 50)}, {header(0), row(2, 10)}, {header(0), row(3, 10)}}));
}

TEST(InvoicePagination, BlocksMoveWholeAndDropTheirSpaceAtTheTopOfAPage) {
  const InvoiceFlow flow{100, 10, {30}, {{12, 40}, {28, 30}, {0, 20}}};
  EXPECT_EQ(paginateInvoice(flow),
            (QList<FlowPage>{{header(0), row(0, 10), block(0, 52)}, {block(1, 0), block(2, 30)}}));
}

TEST(InvoicePagination, APartTallerThanThePageBodyIsRefused) {
  const QList<InvoiceFlow> flows{
      {100, 10, {91}, {}},          // a row under the header
      {100, 10, {20}, {{0, 101}}},  // a block
      {100, 101, {}, {}},           // the table header alone
  };
  for (const InvoiceFlow& flow : flows) {
    try {
      paginateInvoice(flow);
      ADD_FAILURE() << "laid out";
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), kInvoicePageOverflowText);
    }
  }
  // Exactly the body's height fits.
  EXPECT_EQ(paginateInvoice({100, 10, {90}, {{5, 100}}}).size(), 2);
}

}  // namespace invoice_pagination_test
}  // namespace carvelo
