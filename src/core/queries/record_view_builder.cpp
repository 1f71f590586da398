/*
 * Sends a requested view to the member function that picks, orders and writes its rows. Stock and
 * alerts share one function and differ only in the flag passed, so a change to stock() affects
 * both.
 */
#include "core/queries/record_view_builder.h"

namespace carvelo {

void RecordViewBuilder::build(RecordView view) {
  switch (view) {
    case RecordView::stock:
      return stock(false);
    case RecordView::alerts:
      return stock(true);
    case RecordView::transactions:
      return transactions();
    case RecordView::sales:
      return sales();
    case RecordView::purchases:
      return purchases();
    case RecordView::expenses:
      return expenses();
    case RecordView::customerBalances:
      return customerBalances();
    case RecordView::supplierPayables:
      return supplierPayables();
    case RecordView::supplierPayments:
      return supplierPayments();
    case RecordView::returns:
      return returns();
  }
}

}  // namespace carvelo
