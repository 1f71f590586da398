/*
 * Makes invoice PDFs from a fixture shop and reads them back with the poppler tools, so the checks
 * fall on what a reader of the document would see. A test starts from invoiceShop(n) and
 * branding(), changes a few fields, and hands both to pdfOf, which builds the snapshot, picks sale
 * "s1" and generates the bytes. The page texts are then flattened and searched, while word boxes
 * serve where position or size matters. Amounts go in as minor units, a hundred to the rupee, and
 * come out as NPR text. One test calls the generator directly, because it must swap the font and
 * catch the error.
 */
#include "documents/invoice_pdf.h"

#include "core/invoices/invoice_fixture.h"
#include "core/invoices/invoice_pagination.h"
#include "core/records/business_ledger.h"
#include "core/support/errors.h"
#include "documents/pdf_font.h"
#include "documents/pdf_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo {
namespace invoice_pdf_test {

using testing::invoiceShop;
using testing::invoiceSnapshot;
using testing::pdfPageTexts;

const QString kNotice = QStringLiteral("Demonstration transaction \u2014 not a production invoice.");

// Sets just the four header texts. Insurance, footer and logo keep their defaults, so a test that
// needs one of them adds it to its own copy.
InvoiceConfiguration branding() {
  return InvoiceConfiguration{.clinicName = QStringLiteral("Sondrel Care Clinic"),
                              .clinicAddress = QStringLiteral("Lakeside Road, Pokhara"),
                              .pan = QStringLiteral("301234567"),
                              .notice = kNotice};
}

class InvoicePdfTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the application object exists by the time pdfOf draws text. With
  // an application already there the call returns at once.
  void SetUp() override { testing::ensureGuiApplication(); }

  // Uses the fixture's own font, so a test that needs other font bytes has to call
  // generateInvoicePdf itself. The sale id is fixed to "s1", the one the tests edit as sales[0].
  QByteArray pdfOf(const SnapshotData& data, const InvoiceConfiguration& configuration = branding()) {
    return generateInvoicePdf(InvoiceDocument(*invoiceSnapshot(data), QStringLiteral("s1")), configuration, font);
  }

  // The whole text with runs of blanks made one, so columns read as words.
  static QString flat(const QString& text) { return text.simplified(); }

  // Read again for each test, since gtest builds a new fixture every time, and before SetUp runs;
  // plain file reading needs no application object. If the file can't be opened, the helper
  // records a failure and this stays empty.
  QByteArray font = testing::invoiceFontBytes();
};

TEST_F(InvoicePdfTest, AOnePageInvoiceCarriesTheHeaderTheLinesTheTotalsAndTheFooter) {
  SnapshotData data = invoiceShop(2);
  data.sales[0].invoiceDetails = StringMap{{"customerAddress", "Patan"}, {"customerPhone", "9800000001"}};
  const QByteArray pdf = pdfOf(data);

  const QStringList pages = pdfPageTexts(pdf);
  ASSERT_EQ(pages.size(), 1);
  const QString text = flat(pages.first());
  // The figures follow from the two lines: 1 x 10.00 + 2 x 20.00 = 50.00, with no discount and all
  // of it paid, hence nothing outstanding. Each text must match with single blanks, because flat()
  // has already closed up the column gaps.
  for (const QString& expected :
       {kNotice,
        QStringLiteral("Sondrel Care Clinic"),
        QStringLiteral("Lakeside Road, Pokhara"),
        QStringLiteral("Bill No.: INV-2081/82-000001"),
        QStringLiteral("Date: 2026-11-09"),
        QStringLiteral("PAN No.: 301234567"),
        QStringLiteral("Name: Asha Rimal"),
        QStringLiteral("Address: Patan"),
        QStringLiteral("M.No.: 9800000001"),
        QStringLiteral("S.No. Particulars Qty Rate Amount"),
        QStringLiteral("Medicine 1 1 1 NPR 10.00 NPR 10.00 B-1"),
        QStringLiteral("Medicine 2 2 2 NPR 20.00 NPR 40.00 B-2"),
        QStringLiteral("Rupees in words"),
        QStringLiteral("Fifty rupees only"),
        QStringLiteral("Total NPR 50.00"),
        QStringLiteral("Discount NPR 0.00"),
        QStringLiteral("Grand amount NPR 50.00"),
        QStringLiteral("Paid: NPR 50.00"),
        QStringLiteral("Outstanding: NPR 0.00"),
        QStringLiteral("Status: Paid"),
        QStringLiteral("E&OE"),
        QStringLiteral("Authorized signature"),
        QStringLiteral("This document does not guarantee insurance reimbursement or certify tax compliance."),
        QStringLiteral("CARVELO \u00b7 INVOICE"),
        QStringLiteral("1 / 1")}) {
    EXPECT_TRUE(text.contains(expected)) << qPrintable(expected) << "\n" << qPrintable(text);
  }
  // Nothing that was not asked for.
  for (const QString& absent : {QStringLiteral("Subsequent return credits"), QStringLiteral("Cash refunded"),
                                QStringLiteral("Supporting information")}) {
    EXPECT_FALSE(text.contains(absent)) << qPrintable(absent);
  }

  const QString info = testing::pdfInfo(pdf);
  EXPECT_TRUE(info.contains(QStringLiteral("595 x 842 pts (A4)"))) << qPrintable(info);
  // Multiline mode lets ^ match at the start of each line pdfinfo prints. A label with nothing
  // after it would pass; a value behind one of these five labels fails.
  EXPECT_FALSE(info.contains(QRegularExpression(QStringLiteral("^(Title|Author|Creator|Subject|Keywords):[ \\t]+\\S"),
                                                QRegularExpression::MultilineOption)))
      << qPrintable(info);
}

TEST_F(InvoicePdfTest, SettlementLinesFollowTheSalesPaymentsAndReturns) {
  // The two-line sale is worth NPR 50.00.
  struct Case {
    std::int64_t paid;
    // Zero means the sale gets no ledger return at all, not a return worth nothing.
    std::int64_t returned;
    std::int64_t refunded;
    QStringList shown;
    QStringList hidden;
  };
  // Outstanding is the sale less returns, less the cash kept. In the first case 5000 - 2000 leaves
  // 3000. In the fourth, 5000 - 1000 = 4000 is owed and 5000 - 1000 = 4000 is kept, so nothing is
  // due, and the status names the return instead of saying Paid.
  const QList<Case> cases{
      {2000, 0, 0, {"Paid: NPR 20.00", "Outstanding: NPR 30.00", "Status: Partial"}, {"Subsequent return credits"}},
      {0, 0, 0, {"Paid: NPR 0.00", "Outstanding: NPR 50.00", "Status: Credit"}, {"Cash refunded"}},
      {0,
       5000,
       0,
       {"Subsequent return credits: NPR 50.00", "Outstanding: NPR 0.00", "Status: No balance due after return"},
       {"Cash refunded"}},
      {5000,
       1000,
       1000,
       {"Subsequent return credits: NPR 10.00", "Cash refunded after returns: NPR 10.00",
        "Status: No balance due after return"},
       {}},
      {5000, 0, 0, {"Status: Paid"}, {"Subsequent return credits", "Cash refunded"}},
  };
  for (const Case& c : cases) {
    // Names the case by its status text, so status must stay last in `shown` and the list must not
    // be empty. Two cases share a status, and there the failed text itself tells them apart.
    SCOPED_TRACE(c.shown.last().toStdString());
    SnapshotData data = invoiceShop(2);
    data.sales[0].paidMinor = c.paid;
    if (c.returned > 0) {
      LedgerReturn entry;
      entry.id = QStringLiteral("r1");
      entry.lineId = QStringLiteral("s1/line-1");
      entry.invoiceId = QStringLiteral("s1");
      entry.quantity = 1;
      // Taken straight from the case and not worked out from the quantity, which stays 1 even when
      // the whole 5000 is returned.
      entry.amountMinor = c.returned;
      entry.cashMinor = c.refunded;
      entry.date = testing::invoiceDay(10);
      LedgerData ledger;
      ledger.returns = {entry};
      data.ledger = BusinessLedger(ledger);
    }
    // Joins the pages before searching, so these checks don't depend on which page a settlement
    // line lands on.
    const QString text = flat(pdfPageTexts(pdfOf(data)).join(QLatin1Char(' ')));
    for (const QString& expected : c.shown) EXPECT_TRUE(text.contains(expected)) << qPrintable(expected);
    for (const QString& absent : c.hidden) EXPECT_FALSE(text.contains(absent)) << qPrintable(absent);
  }
}

TEST_F(InvoicePdfTest, ThePercentageDiscountIsNamedInItsBox) {
  SnapshotData data = invoiceShop(2);
  // 12.50% of NPR 50.00 off the total, shared by the lines.
  data.sales[0].discountBasisPoints = 1250;
  // 1250 basis points of 5000 is 5000 x 1250 / 10000 = 625, which leaves a total of 4375. The sale
  // is paid in full at that reduced total.
  data.sales[0].discountMinor = 625;
  data.sales[0].totalMinor = 4375;
  data.sales[0].paidMinor = 4375;
  // The second line bears the whole 625, so the line discounts add up to the sale's. Its net worth
  // is 4000 - 625 = 3375, yet the amount column must still show NPR 40.00.
  data.saleLines[1].discountMinor = 625;
  const QString text = flat(pdfPageTexts(pdfOf(data)).first());
  EXPECT_TRUE(text.contains(QStringLiteral("Total NPR 50.00"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("Discount (12.50%) NPR 6.25"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("Grand amount NPR 43.75"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("Forty-three rupees and seventy-five paisa only"))) << qPrintable(text);
  // The amount column adds up to the gross total: line discounts stay out.
  EXPECT_TRUE(text.contains(QStringLiteral("Medicine 2 2 2 NPR 20.00 NPR 40.00"))) << qPrintable(text);
}

TEST_F(InvoicePdfTest, ASixtyLineInvoiceRepeatsHeaderTableHeaderAndFooterOnEveryPage) {
  const QByteArray pdf = pdfOf(invoiceShop(60));
  const QStringList pages = pdfPageTexts(pdf);
  // Stops the test here if the invoice fits one page, since the repeated headers would then prove
  // nothing.
  ASSERT_GE(pages.size(), 2);
  // Two independent counts must agree: pdfinfo's page number and the form feeds that pdftotext
  // puts between pages.
  EXPECT_EQ(testing::pdfPageCount(pdf), pages.size());
  const QString count = QString::number(pages.size());
  QString all;
  for (int page = 0; page < pages.size(); ++page) {
    SCOPED_TRACE(page);
    // The table check below compares two truths, so it works both ways: a page with medicine lines
    // needs the header row, and a closing page without lines must not have it.
    const QString text = flat(pages.at(page));
    EXPECT_TRUE(text.contains(QStringLiteral("Bill No.: INV-2081/82-000001"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Sondrel Care Clinic")));
    // The table's header row opens every page the table runs on.
    EXPECT_EQ(text.contains(QStringLiteral("S.No. Particulars Qty Rate Amount")),
              text.contains(QStringLiteral("Medicine")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("CARVELO \u00b7 INVOICE")));
    EXPECT_TRUE(text.contains(QString::number(page + 1) + QStringLiteral(" / ") + count)) << qPrintable(text);
    // The added blank keeps the last word of one page from running into the first word of the
    // next, which the searches below rely on.
    all += text + QLatin1Char(' ');
  }
  // Every line once, in order; the totals once, after the last line.
  qsizetype from = 0;
  for (int n = 1; n <= 60; ++n) {
    // The blank after the number keeps "Medicine 1" from matching "Medicine 10". Searching from
    // the previous hit proves the order, as a line printed too early would not be found.
    const qsizetype at = all.indexOf(QStringLiteral("Medicine %1 ").arg(n), from);
    ASSERT_GE(at, 0) << n;
    from = at;
  }
  EXPECT_GT(all.indexOf(QStringLiteral("Grand amount")), from);
  EXPECT_EQ(all.count(QStringLiteral("Grand amount")), 1);
  EXPECT_TRUE(flat(pages.last()).contains(QStringLiteral("Authorized signature")));
}

TEST_F(InvoicePdfTest, TheClinicBlockIsCentredWithoutALogoAndBesideOneWithIt) {
  // Gives the box of the first "Sondrel" in the document, or a null box if there is none. A null
  // box has left 0, which fails the position checks below, so a missing name can't slip through.
  const auto clinicWord = [](const QByteArray& pdf) {
    for (const testing::PdfWord& word : testing::pdfWords(pdf)) {
      if (word.text == QStringLiteral("Sondrel")) return word.box;
    }
    return QRectF();
  };
  InvoiceConfiguration configuration = branding();
  configuration.notice.clear();

  // Bytes that can't be read as an image must act like no logo: the invoice is still made, no
  // image is embedded and the name is centred.
  configuration.invoiceLogo = QByteArray("not an image");
  const QByteArray plain = pdfOf(invoiceShop(1), configuration);
  EXPECT_EQ(testing::popplerOutput(QStringLiteral("pdfimages"), plain, {QStringLiteral("-list")})
                .count(QStringLiteral("image")),
            0);
  const QRectF centred = clinicWord(plain);
  // "Sondrel Care Clinic" at 26 pt, centred on the page.
  EXPECT_GT(centred.left(), 150);
  EXPECT_GT(centred.height(), 24);

  configuration.invoiceLogo = testing::pngImageBytes(40, 20);
  const QByteArray branded = pdfOf(invoiceShop(1), configuration);
  const QString images = testing::popplerOutput(QStringLiteral("pdfimages"), branded, {QStringLiteral("-list")});
  // This output is not flattened, so the blanks are part of the match: they are the padding of
  // pdfimages' width and height columns for a 40 by 20 image.
  EXPECT_TRUE(images.contains(QStringLiteral("   40    20"))) << qPrintable(images);
  // The left page margin of 36 pt plus the logo box and gap gives 36 + 56 + 14 = 106 pt. The
  // centred name had to start beyond 150 pt, so the two layouts can't be confused.
  const QRectF beside = clinicWord(branded);
  // After the 56 pt logo box and its 14 pt gap, at 20 pt.
  EXPECT_NEAR(beside.left(), 36 + 56 + 14, 1.5);
  EXPECT_LT(beside.height(), centred.height());
}

TEST_F(InvoicePdfTest, OptionalLinesShowOnlyWithTheirText) {
  InvoiceConfiguration configuration = branding();
  configuration.notice.clear();
  configuration.insurance = QStringLiteral("Policy 42, Nepal Life");
  configuration.invoiceFooter = QStringLiteral("Thank you for your visit.");
  const QString text = flat(pdfPageTexts(pdfOf(invoiceShop(1), configuration)).first());
  EXPECT_FALSE(text.contains(QStringLiteral("Demonstration")));
  EXPECT_TRUE(text.contains(QStringLiteral("Supporting information: Policy 42, Nepal Life")));
  EXPECT_TRUE(text.contains(QStringLiteral("Thank you for your visit.")));
  // An empty PAN is still printed as its label.
  configuration.pan.clear();
  const QString withoutPan = flat(pdfPageTexts(pdfOf(invoiceShop(1), configuration)).first());
  // With the value empty, flattening brings the PAN label right up against the next label, so this
  // text proves both that the label stayed and that nothing follows it.
  EXPECT_TRUE(withoutPan.contains(QStringLiteral("PAN No.: Name:"))) << qPrintable(withoutPan);
}

TEST_F(InvoicePdfTest, RefusesBadBrandingAnUnreadableFontAndAPartTallerThanAPage) {
  struct Case {
    const char* name;
    // Gets all three inputs by reference and spoils one of them, so the error that comes back can
    // be laid to that one change.
    std::function<void(SnapshotData&, InvoiceConfiguration&, QByteArray&)> change;
    QString failure;
  };
  const QList<Case> cases{
      {"a blank clinic name", [](SnapshotData&, InvoiceConfiguration& c, QByteArray&) { c.clinicName = "   "; },
       kClinicNameRequiredForInvoiceText},
      {"a long footer",
       [](SnapshotData&, InvoiceConfiguration& c, QByteArray&) { c.invoiceFooter = QString(2001, QLatin1Char('x')); },
       kInvoiceTextTooLongText},
      {"bytes that are no font", [](SnapshotData&, InvoiceConfiguration&, QByteArray& f) { f = "not a font"; },
       kPdfFontUnreadableText},
      {"a line taller than a page",
       [](SnapshotData& d, InvoiceConfiguration&, QByteArray&) {
         // Ninety lines in a page body of 841.89 - 72 = 769.89 pt would leave about 8.5 pt for
         // each, even with no header. The row can't fit on any page, so generation has to fail.
         d.saleLines[0].particulars = QStringLiteral("line\n").repeated(90);
       },
       kInvoicePageOverflowText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotData data = invoiceShop(1);
    InvoiceConfiguration configuration = branding();
    // A copy for each case, so the one that replaces the font doesn't spoil the fixture's bytes
    // for the case after it.
    QByteArray fontBytes = font;
    c.change(data, configuration, fontBytes);
    try {
      generateInvoicePdf(InvoiceDocument(*invoiceSnapshot(data), QStringLiteral("s1")), configuration, fontBytes);
      // Reached only if nothing was thrown. An exception of another type passes the catch below
      // and gtest reports it as a failure.
      ADD_FAILURE() << "generated";
    } catch (const CarveloError& error) {
      EXPECT_EQ(error.message(), c.failure);
    }
  }
}

TEST_F(InvoicePdfTest, LongBrandingTextsWithinTheLimitStillMakeAnInvoice) {
  InvoiceConfiguration configuration = branding();
  // The longest footer and insurance text run on over the next page.
  const QString words = QStringLiteral("word ").repeated(400);
  configuration.clinicAddress = words.left(1000);
  configuration.insurance = words;
  // The cut at 1990 falls just after a blank, so the footer ends in "word end" at 1993 characters.
  // The insurance text has no "end", which makes those two words mark the footer's last line.
  configuration.invoiceFooter = words.left(1990) + QStringLiteral("end");
  const QStringList pages = pdfPageTexts(pdfOf(invoiceShop(3), configuration));
  ASSERT_GE(pages.size(), 2);
  const QString all = flat(pages.join(QLatin1Char(' ')));
  EXPECT_GT(all.indexOf(QStringLiteral("word end")), all.indexOf(QStringLiteral("Supporting information: word")));
  EXPECT_GT(all.indexOf(QStringLiteral("Authorized signature")), all.indexOf(QStringLiteral("word end")));
}

TEST_F(InvoicePdfTest, HeaderTextsAsLongAsTheLimitsAllowAreCutSoEveryPageStillPrints) {
  // Words, then a marker that only a header without a bound would print.
  const auto longText = [](const QString& word, int size) {
    // Repeating the word `size` times always gives enough text to cut. For size 1000, 996
    // characters plus the four of " END" make exactly 1000.
    return (word + QLatin1Char(' ')).repeated(size).left(size - 4) + QStringLiteral(" END");
  };
  SnapshotData data = invoiceShop(30);
  data.sales[0].customer = longText(QStringLiteral("Rimal"), 1000);
  data.sales[0].invoiceDetails = StringMap{{"customerAddress", longText(QStringLiteral("Patan"), 1000)},
                                           {"customerPhone", longText(QStringLiteral("98"), 1000)}};
  InvoiceConfiguration configuration = branding();
  configuration.notice = longText(QStringLiteral("Demonstration"), 1000);
  configuration.clinicName = longText(QStringLiteral("Sondrel"), kClinicNameInputLimit);
  configuration.clinicAddress = longText(QStringLiteral("Lakeside"), kBrandingInputLimit);
  // One unbroken run of digits, so there is no blank to wrap at. It carries no END marker; its cut
  // shows only in the count of ellipses below.
  configuration.pan = QString(kBrandingInputLimit, QLatin1Char('7'));
  // Both header layouts are tried, as a logo takes width from the clinic texts and so changes
  // where they must be cut.
  for (const bool withLogo : {false, true}) {
    SCOPED_TRACE(withLogo ? "with a logo" : "without a logo");
    configuration.invoiceLogo = withLogo ? std::optional(testing::pngImageBytes(40, 40)) : std::nullopt;
    const QByteArray pdf = pdfOf(data, configuration);
    const QStringList pages = pdfPageTexts(pdf);
    ASSERT_GE(pages.size(), 2);
    for (const QString& page : pages) {
      const QString text = flat(page);
      for (const QString& start :
           {QStringLiteral("Demonstration"), QStringLiteral("Sondrel Sondrel"), QStringLiteral("Lakeside Lakeside"),
            QStringLiteral("PAN No.: 7777"), QStringLiteral("Name: Rimal"), QStringLiteral("Address: Patan"),
            QStringLiteral("M.No.: 98"), QStringLiteral("CARVELO \u00b7 INVOICE")}) {
        EXPECT_TRUE(text.contains(start)) << qPrintable(start);
      }
      // U+2026 is the ellipsis left by a cut. Seven header texts are overlong: notice, clinic
      // name, clinic address, PAN, and the customer's name, address and phone.
      EXPECT_GE(text.count(QChar(0x2026)), 7) << qPrintable(text);
      EXPECT_FALSE(text.contains(QStringLiteral(" END")));
    }
    // Every line and the closing blocks follow the header.
    const QString all = flat(pages.join(QLatin1Char(' ')));
    EXPECT_TRUE(all.contains(QStringLiteral("S.No. Particulars")));
    ASSERT_GE(all.indexOf(QStringLiteral("Medicine 30")), 0);
    EXPECT_GT(all.indexOf(QStringLiteral("Authorized signature")), all.indexOf(QStringLiteral("Medicine 30")));
    // The header keeps to its share: the table starts within the top two
    // fifths of the page body.
    for (const testing::PdfWord& word : testing::pdfWords(pdf)) {
      if (word.text == QStringLiteral("S.No.")) {
        // The limit is 36 + 0.4 x 769.89, about 344 pt from the top of the page, and it holds for
        // the table header on each page where one is printed.
        EXPECT_LT(word.box.top(), 36 + 0.4 * (841.89 - 72)) << word.page;
      }
    }
  }
}

}  // namespace invoice_pdf_test
}  // namespace carvelo
