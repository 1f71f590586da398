/*
 * Drives the invoices screen: it follows the dashboard snapshot, settles which sale is shown,
 * builds that sale's document and runs preview, save and print. A new snapshot, a route change or
 * a selection leads to resolve(), which rebuilds the document and, for a different sale, the
 * branding inputs; the caller then emits changed(). The actions share one frame: begin() takes the
 * busy flag, makePdf() checks and renders, and finish() releases the flag and publishes the
 * outcome. Failures while building or exporting become texts instead of leaving these methods as
 * exceptions.
 */
#include "features/invoices/invoices_controller.h"

#include "app/app_scope.h"
#include "core/invoices/invoice_configuration.h"
#include "core/queries/dashboard_figures.h"
#include "core/records/business_ledger.h"
#include "core/records/preference_keys.h"
#include "core/support/errors.h"
#include "documents/invoice_pdf.h"
#include "features/shared/failure_sentences.h"
#include "features/shared/native_document_exporter.h"

#include <QPointer>

#include <algorithm>

namespace carvelo {

// The order must match the enum, whose value is the index. The keys serve both to read stored
// branding and to name the edit fields.
const QString& brandingInputKey(BrandingInput input) {
  static const std::array<QString, 4> keys{preference_keys::clinic, preference_keys::address, preference_keys::pan,
                                           preference_keys::insurance};
  return keys.at(static_cast<int>(input));
}

int brandingInputLimit(BrandingInput input) {
  return input == BrandingInput::clinicName ? kClinicNameInputLimit : kBrandingInputLimit;
}

QString brandingInputName(BrandingInput input) {
  switch (input) {
    case BrandingInput::clinicName:
      return QStringLiteral("Clinic name");
    case BrandingInput::clinicAddress:
      return QStringLiteral("Clinic address");
    case BrandingInput::pan:
      return QStringLiteral("PAN");
    case BrandingInput::insurance:
      return QStringLiteral("Insurance supporting information");
  }
  return {};
}

InvoicesController::InvoicesController(AppScope& scope, std::optional<QString> saleId, InvoicesServices services,
                                       QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), routeSaleId_(saleId), selected_(saleId) {
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &InvoicesController::followDashboard);
  // The connection reports later changes only; this call takes in a snapshot that is already
  // there.
  followDashboard();
}

// Works out the load state and takes over a new snapshot. An error or a reload leaves the held
// snapshot and document in place; only the load state may change.
void InvoicesController::followDashboard() {
  const AsyncValue<SnapshotPtr>& state = scope_.dashboardProvider().value();
  const SnapshotPtr latest = state.value ? *state.value : SnapshotPtr();
  Load next = load_;
  if (state.hasError()) {
    next = Load::failed;
  } else if (state.loading) {
    // An asked-for reload keeps what is shown; a first load or one that a
    // changed ledger revision started shows the progress.
    if (!snapshot_ || state.cause == LoadCause::dependency) next = Load::loading;
  } else if (latest) {
    next = Load::loaded;
    // The same snapshot reported again does not resolve again, so the document's widgets are not
    // rebuilt for nothing.
    if (latest != snapshot_) {
      snapshot_ = latest;
      resolve();
    }
  }
  load_ = next;
  emit changed();
}

void InvoicesController::retry() { scope_.dashboardProvider().invalidate(); }

QString InvoicesController::subtitle() const {
  return scope_.environmentProvider().mode() == ApplicationMode::demo
             ? QStringLiteral("Confirmed demonstration sales with preview and PDF export")
             : QStringLiteral("Confirmed sales with preview and PDF export");
}

std::optional<qsizetype> InvoicesController::resolvedRow() const {
  if (!snapshot_ || !resolved_) return std::nullopt;
  return snapshot_->index().saleIds().first(*resolved_);
}

// Settles the shown sale and builds its document. It does not emit changed(), so callers do that
// once their own fields are set. The id stays resolved even if the document cannot be built, and
// the error text then takes the document's place.
void InvoicesController::resolve() {
  // Raised even when the sale stays the same, because the document is built anew and the view
  // compares this number.
  ++documentGeneration_;
  if (!hasSales()) {
    resolved_.reset();
    document_.reset();
    documentError_.clear();
    return;
  }
  QString id;
  if (selected_) {
    id = *selected_;
  } else {
    const QList<Sale> recent = DashboardFigures(*snapshot_).recentSales();
    // Nothing was chosen: take the first recent sale, or the snapshot's first sale when none
    // counts as recent. hasSales() above has ruled out an empty list.
    id = recent.isEmpty() ? snapshot_->sales().first().id : recent.first().id;
  }
  resolved_ = id;
  try {
    document_.emplace(*snapshot_, id);
    documentError_.clear();
  } catch (...) {
    document_.reset();
    documentError_ = failureText(std::current_exception());
  }
  // Branding is copied only when the sale changes, so a new snapshot of the same sale keeps what
  // the user typed. It has to follow the document's construction, since brandingSource() reads the
  // document.
  if (brandingSaleId_ != resolved_) {
    copyBranding();
    brandingSaleId_ = resolved_;
  }
}

// Details stored with the sale replace the current settings as a whole; a key missing from them is
// not looked up in the settings.
StringMap InvoicesController::brandingSource() const {
  if (document_ && document_->sale().invoiceDetails) return *document_->sale().invoiceDetails;
  return snapshot_ ? snapshot_->ledger().settings() : StringMap();
}

void InvoicesController::copyBranding() {
  const StringMap source = brandingSource();
  for (BrandingInput input : kBrandingInputs) {
    inputs_.at(static_cast<int>(input)) = source.valueOr(brandingInputKey(input));
  }
  // Only a missing key brings in the default name. A clinic name stored as empty stays empty.
  if (!source.contains(brandingInputKey(BrandingInput::clinicName))) {
    inputs_.at(static_cast<int>(BrandingInput::clinicName)) = scope_.environmentProvider().defaultBusinessName();
  }
  emit inputsReplaced();
}

void InvoicesController::setInput(BrandingInput input, const QString& text) {
  QString& held = inputs_.at(static_cast<int>(input));
  // Without a real change no signal goes out, which also stops an editor's echo of text it was
  // just given.
  if (held == text) return;
  held = text;
  emit changed();
}

std::optional<QByteArray> InvoicesController::logo() const {
  return decodeInvoiceLogo(brandingSource().value(preference_keys::invoiceLogo));
}

bool InvoicesController::hasItemPages() const { return document_ && document_->lines().size() > kItemsPerPage; }

bool InvoicesController::canShowNextItems() const {
  // Pages count from 0. If a page held 10 items, 25 lines would allow a step from page 1 (20 < 25)
  // but not from page 2 (30 < 25 fails).
  return document_ && kItemsPerPage * (itemPage_ + 1) < document_->lines().size();
}

void InvoicesController::showPreviousItems() {
  if (!canShowPreviousItems()) return;
  --itemPage_;
  emit changed();
}

void InvoicesController::showNextItems() {
  if (!canShowNextItems()) return;
  ++itemPage_;
  emit changed();
}

// A half-open range, first included and end excluded. If a page held 10 items, page 2 of 25 lines
// would give {20, 25}; without a document it is {0, 0}.
std::pair<int, int> InvoicesController::itemRange() const {
  const int count = document_ ? static_cast<int>(document_->lines().size()) : 0;
  const int first = std::min(count, kItemsPerPage * itemPage_);
  return {first, std::min(count, first + kItemsPerPage)};
}

void InvoicesController::setRouteSaleId(const std::optional<QString>& saleId) {
  // The same route id again is ignored, so a sale picked by hand since then stays selected. A
  // changed id replaces that pick, and an empty one returns to the default sale.
  if (saleId == routeSaleId_) return;
  routeSaleId_ = saleId;
  selected_ = saleId;
  itemPage_ = 0;
  message_.clear();
  resolve();
  emit changed();
}

void InvoicesController::select(const QString& saleId) {
  // The sale must not change under a running export, whose dialog may still be processing events.
  if (busy_) return;
  selected_ = saleId;
  itemPage_ = 0;
  message_.clear();
  resolve();
  emit changed();
}

// The four edited inputs come trimmed from the controller, while footer and logo come straight
// from the branding source, as the user does not edit them here.
InvoiceConfiguration InvoicesController::configuration() const {
  const StringMap source = brandingSource();
  InvoiceConfiguration configuration;
  configuration.clinicName = input(BrandingInput::clinicName).trimmed();
  configuration.clinicAddress = input(BrandingInput::clinicAddress).trimmed();
  configuration.pan = input(BrandingInput::pan).trimmed();
  configuration.insurance = input(BrandingInput::insurance).trimmed();
  configuration.invoiceFooter = source.valueOr(preference_keys::invoiceFooter);
  configuration.notice = scope_.environmentProvider().transactionNotice();
  configuration.invoiceLogo = decodeInvoiceLogo(source.value(preference_keys::invoiceLogo));
  return configuration;
}

QByteArray InvoicesController::makePdf() const {
  // The reason the document failed to build is passed on if there is one.
  if (!document_) throw StateError(documentError_.isEmpty() ? kInvoiceNotFoundText : documentError_);
  const InvoiceConfiguration branding = configuration();
  // Before the input limits, so a stored text past the invoice's own limit
  // is reported as that.
  checkInvoiceConfiguration(branding);
  // Stored branding longer than an input takes is shown whole, never cut,
  // and refused here instead.
  for (BrandingInput input : kBrandingInputs) {
    const int limit = brandingInputLimit(input);
    // Measured after trimming, like the text that gets printed, so surrounding spaces do not count
    // against the limit.
    if (this->input(input).trimmed().size() > limit) {
      throw ArgumentError(QStringLiteral("%1 exceeds %2 characters.").arg(brandingInputName(input)).arg(limit));
    }
  }
  return generateInvoicePdf(*document_, branding, services_.font());
}

// Pairs with finish(): after true the caller must get there on each path, or the actions stay
// disabled. False means another action is running or there is no document, and nothing was
// changed.
bool InvoicesController::begin() {
  if (busy_ || !document_) return false;
  busy_ = true;
  message_.clear();
  emit changed();
  return true;
}

void InvoicesController::finish(const QString& message) {
  message_ = message;
  busy_ = false;
  emit changed();
  // Comes last, with the flag already cleared and changed() sent, so the callback finds the
  // controller idle again.
  if (showMessage_ && !message_.isEmpty()) showMessage_(message_);
}

void InvoicesController::preview() {
  if (!begin()) return;
  QPointer<InvoicesController> alive(this);
  // The dialog may outlive the screen: what it needs is copied first.
  const auto show = services_.preview;
  const QString title = QStringLiteral("Invoice ") + document_->sale().displayInvoice();
  QString outcome;
  try {
    // The PDF is made before the preview opens, so a refused input and a failed preview end in the
    // same handler. Success leaves the outcome empty, and finish() then shows no message.
    show(makePdf(), title);
  } catch (...) {
    outcome = failureBetween(QStringLiteral("PDF preview unavailable: "), std::current_exception(),
                             QStringLiteral("You can retry or export the document."));
  }
  // The preview may run an event loop in which this controller is destroyed; from here on members
  // may be touched only if it is still alive.
  if (alive) finish(outcome);
}

void InvoicesController::save() { runExport(Export::save); }
void InvoicesController::print() { runExport(Export::print); }
void InvoicesController::printToPickedPrinter() { runExport(Export::printPicked); }

// Shared path of the three exports. An exporter that returns false means the user cancelled, while
// an exception means failure, and the two get different messages.
void InvoicesController::runExport(Export kind) {
  if (!begin()) return;
  QPointer<InvoicesController> alive(this);
  // A dialog may outlive the screen: what the export needs is copied first.
  const DocumentExporterPtr exporter = services_.exporter;
  const std::shared_ptr<PrintService> printService = services_.printService;
  const QString name = invoiceFileName(document_->sale());
  const bool saving = kind == Export::save;
  QString outcome;
  try {
    const QByteArray pdf = makePdf();
    bool done = false;
    switch (kind) {
      case Export::save:
        done = exporter->save(pdf, name, QStringLiteral("pdf"));
        break;
      case Export::print:
        done = exporter->printPdf(pdf, name);
        break;
      case Export::printPicked: {
        // With no printer at all there is nothing to pick from: say so
        // rather than report a cancelled pick.
        if (!printService->canPrint()) throw StateError(NativeDocumentExporter::kNoPrintServiceText);
        const std::optional<QString> printer = printService->pickPrinter();
        // A dismissed picker yields no printer, so printTo() is skipped and the result counts as
        // cancelled. The finished PDF is handed over unchanged whatever page format the printer
        // asks for.
        done = printer && printService->printTo(*printer, name, [pdf](const PrintPageFormat&) { return pdf; });
        break;
      }
    }
    // A cancelled print and a cancelled save share one text; only a completed action tells saving
    // from printing.
    outcome = !done ? kExportCancelledText : saving ? kPdfSavedText : kPrintSubmittedText;
  } catch (...) {
    outcome = QStringLiteral("Unable to ") + (saving ? QStringLiteral("export") : QStringLiteral("print")) +
              QStringLiteral(" invoice: ") + failureText(std::current_exception());
  }
  if (alive) finish(outcome);
}

}  // namespace carvelo
