/*
 * Builds the preview dialog once from a generated invoice PDF and once from bytes that are no PDF:
 * the first must open with all its pages and close on a click, the second must make the
 * constructor throw.
 */
#include "features/invoices/invoice_preview.h"

#include "core/support/errors.h"
#include "documents/invoice_pdf.h"
#include "features/invoices/invoices_test_support.h"

#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace invoice_preview_test {

TEST(InvoicePreview, ShowsEveryPageUnderATopBarWithTheTitleAndAClose) {
  testing::ensureApplication();
  const InvoiceDocument document(*testing::invoiceSnapshot(testing::invoiceShop(60)), QStringLiteral("s1"));
  const QByteArray pdf = generateInvoicePdf(document, InvoiceConfiguration{.clinicName = QStringLiteral("Lake Clinic")},
                                            testing::invoiceFontBytes());
  InvoicePreviewDialog dialog(pdf, QStringLiteral("Invoice INV-2081/82-000001"));
  EXPECT_EQ(dialog.titleLabel()->text(), "Invoice INV-2081/82-000001");
  EXPECT_EQ(dialog.closeButton()->toolTip(), "Close PDF preview");
  // The expected count is taken from the same bytes, so the check holds however many pages sixty
  // lines fill.
  EXPECT_EQ(dialog.document()->pageCount(), testing::pdfPageCount(pdf));
  EXPECT_EQ(dialog.view()->pageMode(), QPdfView::PageMode::MultiPage);
  // Nothing to print, share or reformat here: the screen has those actions.
  EXPECT_TRUE(dialog.findChildren<QPushButton*>().isEmpty());
  // The search covers the whole dialog, so a tool button added anywhere in it fails here.
  EXPECT_EQ(dialog.findChildren<QToolButton*>().size(), 1);

  dialog.show();
  QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(InvoicePreview, RefusesBytesThatAreNoPdf) {
  testing::ensureApplication();
  try {
    InvoicePreviewDialog dialog("not a pdf", QStringLiteral("Invoice 1"));
    // Reached only when the constructor returns, so a dialog that opens on bad bytes cannot pass
    // unnoticed.
    ADD_FAILURE() << "shown";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), kPreviewUnreadableText);
  }
}

}  // namespace invoice_preview_test
}  // namespace carvelo
