/*
 * Sets up the shop data and the scripted services that invoice screens are tested with. A test
 * fills in the answers and failures of the exporter and the print service, passes services() to
 * the code under test, and afterwards reads the recorded calls from the same shared objects. The
 * preview and font callbacks point back into FakeInvoiceServices, so it has to outlive whatever
 * uses them.
 */
#pragma once

#include "core/invoices/invoice_fixture.h"
#include "core/support/errors.h"
#include "documents/pdf_test_support.h"
#include "features/invoices/invoices_controller.h"
#include "features/shared/native_document_exporter.h"
#include "ui/shell/shell_test_support.h"

#include <functional>
#include <optional>

namespace carvelo::testing {

// The invoice shop with a second sale "s2" to Bina on the 10th, issued as
// INV-2081/82-000002, one line of the first medicine, unpaid.
inline SnapshotData twoSaleShop(int lineCount = 2) {
  SnapshotData data = invoiceShop(lineCount);
  Sale second = data.sales.at(0);
  second.id = QStringLiteral("s2");
  second.invoice = QStringLiteral("SALE-000002");
  second.invoiceNumber = QStringLiteral("INV-2081/82-000002");
  second.invoiceSerial = 2;
  second.customer = QStringLiteral("Bina Thapa");
  second.date = invoiceDay(10);
  // The copied line stands alone in the second sale, so the total is worked out again below
  // instead of being kept from a sale that may have several lines.
  SaleLine line = data.saleLines.at(0);
  line.id = QStringLiteral("s2/line-1");
  line.invoiceId = second.id;
  line.reference = second.invoice;
  line.date = second.date;
  second.totalMinor = line.quantity * line.unitPriceMinor;
  second.paidMinor = 0;
  data.sales.append(second);
  data.saleLines.append(line);
  return data;
}

// Records what it was asked and answers as told.
class ScriptedExporter : public DocumentExporter {
 public:
  bool save(const QByteArray& bytes, const QString& name, const QString& extension) override {
    // The call is noted before the hook and the failure, so an attempt that throws is still
    // counted; name and extension are joined as in "bill|pdf".
    saved.append({bytes, name + QLatin1Char('|') + extension});
    if (during) during();
    if (failure) std::rethrow_exception(failure);
    return answer;
  }
  bool saveFile(const QString&, const QString&, const QString&) override { return false; }
  bool printPdf(const QByteArray& bytes, const QString& name) override {
    printed.append({bytes, name});
    if (during) during();
    // Having no print service wins over a scripted failure, and the job is already in the list by
    // then.
    if (!canPrint) throw StateError(NativeDocumentExporter::kNoPrintServiceText);
    if (failure) std::rethrow_exception(failure);
    return answer;
  }

  bool answer = true;
  bool canPrint = true;
  std::exception_ptr failure;
  // Runs in the middle of a save or print, so a test can act or look at the state while the call
  // is still open.
  std::function<void()> during;
  QList<std::pair<QByteArray, QString>> saved;
  QList<std::pair<QByteArray, QString>> printed;
};

class ScriptedPrintService : public PrintService {
 public:
  bool canPrint() override { return !printers.isEmpty(); }
  bool print(const QString&, const LayoutCallback&) override { return false; }
  std::optional<QString> pickPrinter() override {
    ++picks;
    return picked;
  }
  bool printTo(const QString& printer, const QString& jobName, const LayoutCallback& layout) override {
    jobs.append({printer, jobName});
    bytes = layout({595.28, 841.89});
    return true;
  }

  QStringList printers{QStringLiteral("Front desk")};
  std::optional<QString> picked;
  int picks = 0;
  QList<std::pair<QString, QString>> jobs;
  QByteArray bytes;
};

// The services of a screen under test, every one a fake.
struct FakeInvoiceServices {
  std::shared_ptr<ScriptedExporter> exporter = std::make_shared<ScriptedExporter>();
  std::shared_ptr<ScriptedPrintService> printer = std::make_shared<ScriptedPrintService>();
  QList<std::pair<QByteArray, QString>> previews;
  std::exception_ptr previewFailure;
  QByteArray font = invoiceFontBytes();

  // The font is read when asked for, so a change made after this call still counts; a preview is
  // recorded before its failure is thrown.
  InvoicesServices services() {
    return InvoicesServices{
        .exporter = exporter,
        .printService = printer,
        .preview =
            [this](const QByteArray& pdf, const QString& title) {
              previews.append({pdf, title});
              if (previewFailure) std::rethrow_exception(previewFailure);
            },
        .font = [this] { return font; },
    };
  }
};

}  // namespace carvelo::testing
