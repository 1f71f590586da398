#pragma once

#include "core/invoices/invoice_configuration.h"
#include "core/invoices/invoice_document.h"
#include "core/records/dashboard_snapshot.h"
#include "data/export/document_export_platform.h"
#include "data/export/document_exporter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class AppScope;

inline const QString kNoConfirmedSalesText =
    QStringLiteral("No confirmed sales. Confirm a sale before generating an invoice.");
inline const QString kInvoicesUnavailableText = QStringLiteral("Invoices unavailable \u2014 Retry");
inline const QString kPrintSubmittedText = QStringLiteral("Print job submitted.");
inline const QString kPdfSavedText = QStringLiteral("PDF saved.");
inline const QString kExportCancelledText = QStringLiteral("Cancelled. No file or print success is claimed.");
inline const QString kInvoiceFontUnreadableText = QStringLiteral("The invoice font asset could not be read.");

// What the invoices screen hands its PDFs to; the screen fills what is left
// empty with the platform's own.
struct InvoicesServices {
  DocumentExporterPtr exporter;
  // The printer picker and direct printing.
  std::shared_ptr<PrintService> printService;
  // Shows the PDF titled "Invoice <number>" and returns once it is closed;
  // throws when it cannot be shown.
  std::function<void(const QByteArray& pdf, const QString& title)> preview;
  // The bytes of the invoice font; throws when they cannot be read.
  std::function<QByteArray()> font;
};

// The branding inputs of one export, in the order of the form.
enum class BrandingInput { clinicName, clinicAddress, pan, insurance };
inline constexpr std::array<BrandingInput, 4> kBrandingInputs{BrandingInput::clinicName, BrandingInput::clinicAddress,
                                                              BrandingInput::pan, BrandingInput::insurance};

// The longest text an input takes while typing, the same in both
// presentations. A longer stored text is shown whole and refused when a
// PDF is made from it.
int brandingInputLimit(BrandingInput input);
// "Clinic name", "Clinic address", "PAN", "Insurance supporting information".
QString brandingInputName(BrandingInput input);
// The stored setting an input starts from: the clinic preference's key.
const QString& brandingInputKey(BrandingInput input);

// The flow of the invoices screen: which sale is shown, its document, the
// branding of the next export, and one preview or export at a time. Every
// preview and export makes the PDF anew from the inputs as they are then.
class InvoicesController : public QObject {
  Q_OBJECT

 public:
  static constexpr int kItemsPerPage = 20;

  enum class Load { loading, failed, loaded };
  using ShowMessage = std::function<void(const QString&)>;

  // `services` must be complete. `saleId` is the location's.
  InvoicesController(AppScope& scope, std::optional<QString> saleId, InvoicesServices services,
                     QObject* parent = nullptr);

  Load load() const { return load_; }
  // Asks the dashboard source for the snapshot again.
  void retry();
  const SnapshotPtr& snapshot() const { return snapshot_; }
  bool hasSales() const { return snapshot_ && !snapshot_->sales().isEmpty(); }
  QString subtitle() const;

  // The sale shown: the one selected (or asked for by the location), else
  // the newest up to the reference day, else the first of the list.
  const std::optional<QString>& resolvedSaleId() const { return resolved_; }
  // Its position in the snapshot's sales; none when no sale has the id.
  std::optional<qsizetype> resolvedRow() const;
  const std::optional<InvoiceDocument>& document() const { return document_; }
  // The failure text when the document could not be built.
  const QString& documentError() const { return documentError_; }
  // Counts the documents built, so views know when to show a new one.
  int documentGeneration() const { return documentGeneration_; }

  const QString& input(BrandingInput input) const { return inputs_.at(static_cast<int>(input)); }
  void setInput(BrandingInput input, const QString& text);
  // The stored logo of the branding source, when it is a valid one.
  std::optional<QByteArray> logo() const;

  bool isBusy() const { return busy_; }
  // The outcome of the last preview or export; empty while one runs.
  const QString& message() const { return message_; }
  // Where an outcome is also shown as it comes: the actions' own line may
  // be scrolled out of view by then.
  void setShowMessage(ShowMessage show) { showMessage_ = std::move(show); }

  // The page of invoice items the mobile presentation shows.
  int itemPage() const { return itemPage_; }
  bool hasItemPages() const;
  bool canShowPreviousItems() const { return itemPage_ > 0; }
  bool canShowNextItems() const;
  void showPreviousItems();
  void showNextItems();
  // Positions in the document's lines of the shown page.
  std::pair<int, int> itemRange() const;

  // A new location: a different sale id selects it.
  void setRouteSaleId(const std::optional<QString>& saleId);
  void select(const QString& saleId);

  // The branding of an export from the inputs (trimmed) and the stored source.
  InvoiceConfiguration configuration() const;
  // The PDF of the shown document; ArgumentError or StateError when it
  // cannot be made.
  QByteArray makePdf() const;

  void preview();
  void save();
  void print();
  void printToPickedPrinter();

 signals:
  void changed();
  // The stored branding was copied into the inputs.
  void inputsReplaced();

 private:
  enum class Export { save, print, printPicked };

  void followDashboard();
  void resolve();
  // The sale's invoice details when the document has them, else the settings.
  StringMap brandingSource() const;
  void copyBranding();
  // Starts a preview or export: false while one runs or without a document.
  bool begin();
  // Ends it with its outcome.
  void finish(const QString& message);
  void runExport(Export kind);

  AppScope& scope_;
  InvoicesServices services_;
  Load load_ = Load::loading;
  SnapshotPtr snapshot_;
  std::optional<QString> routeSaleId_;
  std::optional<QString> selected_;
  std::optional<QString> resolved_;
  std::optional<InvoiceDocument> document_;
  QString documentError_;
  int documentGeneration_ = 0;
  std::optional<QString> brandingSaleId_;
  std::array<QString, 4> inputs_;
  bool busy_ = false;
  QString message_;
  ShowMessage showMessage_;
  int itemPage_ = 0;
};

}  // namespace carvelo
