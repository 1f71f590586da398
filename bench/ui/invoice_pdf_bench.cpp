#include "core/invoices/invoice_document.h"
#include "documents/invoice_pdf.h"
#include "support/pharmacy_catalog.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <iterator>

using namespace carvelo;

namespace invoice_pdf_bench {

// A shop whose one sale has `lines` lines of catalogue products, with the
// particulars the sale screen stores and a percentage discount.
SnapshotPtr invoiceShop(int lines) {
  SnapshotData data;
  data.referenceDate = DateTime::utc(2026, 11, 10);
  Sale sale;
  sale.id = QStringLiteral("s1");
  sale.invoice = QStringLiteral("SALE-000001");
  sale.invoiceNumber = QStringLiteral("INV-2081/82-000001");
  sale.customer = QStringLiteral("Asha Rimal");
  sale.date = data.referenceDate;
  sale.discountBasisPoints = 250;
  sale.invoiceDetails = StringMap{{QStringLiteral("clinic"), QStringLiteral("Sondrel Care Clinic")},
                                  {QStringLiteral("customerAddress"), QStringLiteral("Lakeside Road, Pokhara")}};
  std::int64_t gross = 0;
  for (int n = 0; n < lines; ++n) {
    const auto& product = bench::catalog::kProducts[n % std::size(bench::catalog::kProducts)];
    SaleLine line;
    line.id = QStringLiteral("s1/line-%1").arg(n);
    line.invoiceId = sale.id;
    line.medicineId = QStringLiteral("m%1").arg(n);
    line.batchId = QStringLiteral("b%1").arg(n);
    line.quantity = 1 + n % 9;
    line.unitPriceMinor = product.unitPaisa;
    line.particulars =
        QStringLiteral("%1 %2\nB-%3").arg(QLatin1String(product.generic), QLatin1String(product.form)).arg(n);
    gross += line.quantity * line.unitPriceMinor;
    data.saleLines.append(line);
  }
  sale.discountMinor = gross * 250 / 10000;
  // The first line carries the discount, so the lines reconcile with the total.
  data.saleLines[0].discountMinor = sale.discountMinor;
  sale.totalMinor = gross - sale.discountMinor;
  sale.paidMinor = sale.totalMinor / 2;
  data.sales.append(sale);
  return DashboardSnapshot::create(std::move(data));
}

QByteArray invoiceFont() {
  QFile file(QStringLiteral(CARVELO_ASSETS_DIR "/fonts/Inter.ttf"));
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// From the snapshot to the finished PDF bytes, as each preview, save or
// print makes them.
void invoicePdf(benchmark::State& state) {
  const SnapshotPtr shop = invoiceShop(static_cast<int>(state.range(0)));
  const QByteArray font = invoiceFont();
  const InvoiceConfiguration branding{
      .clinicName = QStringLiteral("Sondrel Care Clinic"),
      .clinicAddress = QStringLiteral("Lakeside Road, Pokhara"),
      .pan = QStringLiteral("301234567"),
      .notice = QStringLiteral("Demonstration transaction \u2014 not a production invoice.")};
  for (auto _ : state) {
    const QByteArray pdf = generateInvoicePdf(InvoiceDocument(*shop, QStringLiteral("s1")), branding, font);
    benchmark::DoNotOptimize(pdf.size());
  }
}

// One page (five lines) and a 60-line invoice over four pages.
BENCHMARK(invoicePdf)->Arg(5)->Arg(60)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace invoice_pdf_bench
