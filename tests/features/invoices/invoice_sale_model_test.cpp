/*
 * Feeds a two-sale snapshot to the list model and checks the rows, their ids and how often the
 * model resets.
 */
#include "features/invoices/invoice_sale_model.h"

#include "features/invoices/invoices_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace carvelo {
namespace invoice_sale_model_test {

TEST(InvoiceSaleModel, ListsEverySaleInSnapshotOrderWithItsId) {
  testing::ensureApplication();
  SnapshotData data = testing::twoSaleShop();
  // Without an invoice number the label falls back to SALE-000001.
  data.sales[0].invoiceNumber.reset();
  InvoiceSaleModel model;
  EXPECT_EQ(model.rowCount(), 0);
  const SnapshotPtr snapshot = testing::invoiceSnapshot(data);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  model.setSnapshot(snapshot);
  // Setting the snapshot already held must not reset the model again.
  model.setSnapshot(snapshot);
  EXPECT_EQ(resets.count(), 1);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(0).data().toString(), "SALE-000001 \u00b7 Asha Rimal");
  EXPECT_EQ(model.index(1).data().toString(), "INV-2081/82-000002 \u00b7 Bina Thapa");
  EXPECT_EQ(model.index(1).data(Qt::UserRole).toString(), "s2");
  // Row 5 is past the end, so the index is invalid.
  EXPECT_FALSE(model.index(5).data().isValid());
}

}  // namespace invoice_sale_model_test
}  // namespace carvelo
