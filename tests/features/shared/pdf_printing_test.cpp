/*
 * Checks that PDF bytes reach a QPrinter whole, or not at all when they cannot be read. The
 * printer writes to a PDF file in a temporary folder, so the result can be read back and compared
 * with the source.
 */
#include "features/shared/pdf_printing.h"

#include "core/invoices/invoice_fixture.h"
#include "core/support/errors.h"
#include "documents/invoice_pdf.h"
#include "documents/pdf_test_support.h"
#include "ui/design_system/design_test_support.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace carvelo {
namespace pdf_printing_test {

// A file that does not open is reported without stopping the test, which goes on with empty bytes.
QByteArray readAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

TEST(PdfPrinting, APrinterReceivesEveryPageOfTheDocument) {
  testing::ensureApplication();
  const InvoiceDocument document(*testing::invoiceSnapshot(testing::invoiceShop(60)), QStringLiteral("s1"));
  const QByteArray invoice = generateInvoicePdf(
      document, InvoiceConfiguration{.clinicName = QStringLiteral("Lake Clinic")}, testing::invoiceFontBytes());
  const int pages = testing::pdfPageCount(invoice);
  // With a single page, a printer that lost the later ones would go unnoticed.
  ASSERT_GE(pages, 2);

  // A printer that writes a PDF file stands in for paper.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("printed.pdf"));
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printPdfPages(printer, invoice);
  const QByteArray printed = readAll(path);
  EXPECT_EQ(testing::pdfPageCount(printed), pages);
  EXPECT_TRUE(testing::pdfInfo(printed).contains(QStringLiteral("(A4)")));
}

TEST(PdfPrinting, BytesThatAreNoPdfPrintNothing) {
  testing::ensureApplication();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("printed.pdf"));
  QPrinter printer(QPrinter::ScreenResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  try {
    printPdfPages(printer, "not a pdf");
    // Reached only when nothing was thrown, so silence counts as a failure.
    ADD_FAILURE() << "printed";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), kUnreadablePrintDocumentText);
  }
  // The refusal has to come before painting starts, or a file would be left behind.
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace pdf_printing_test
}  // namespace carvelo
