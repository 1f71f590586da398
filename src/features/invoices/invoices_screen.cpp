/*
 * Assembles the invoices page and switches it between loading, failure, empty and invoice states.
 * The screen owns one controller and one model of sales, and both are handed to whichever of the
 * desktop or mobile views is in use. The controller's changed signal leads to refresh(), which
 * sets the visible state and passes the refresh on to the view. Switching the presentation
 * replaces the view but not the controller, so the selection and the typed branding carry over.
 */
#include "features/invoices/invoices_screen.h"

#include "app/app_scope.h"
#include "core/support/errors.h"
#include "features/invoices/invoice_preview.h"
#include "features/invoices/invoice_sale_model.h"
#include "features/invoices/invoices_desktop_view.h"
#include "features/invoices/invoices_mobile_view.h"
#include "features/shared/native_document_exporter.h"
#include "features/shared/platform_document_dialogs.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/brand_logo.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/vel_card.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// A failed open throws and leaves the cache empty, so the next call tries the file again. Later
// calls return the same bytes without touching the disk.
QByteArray invoiceFontAsset() {
  // Read once: every preview and export needs the same half megabyte.
  static QByteArray bytes;
  if (bytes.isEmpty()) {
    QFile file(assetPath(QStringLiteral("fonts/Inter.ttf")));
    if (!file.open(QIODevice::ReadOnly)) throw StateError(kInvoiceFontUnreadableText);
    bytes = file.readAll();
  }
  return bytes;
}

// Replaces only the members the caller left empty, so a single service can be supplied and the
// rest still come from the platform. It has to run before the controller is constructed, which
// requires a complete set.
InvoicesServices completed(InvoicesServices services) {
  if (!services.exporter) services.exporter = documentExporterProvider();
  if (!services.printService) services.printService = platformPrintService();
  if (!services.preview) services.preview = &showInvoicePreview;
  if (!services.font) services.font = &invoiceFontAsset;
  return services;
}

}  // namespace

InvoicesScreen::InvoicesScreen(AppScope& scope, std::optional<QString> saleId, InvoicesServices services,
                               QWidget* parent)
    : PresentationAwareWidget(parent),
      controller_(new InvoicesController(scope, std::move(saleId), completed(std::move(services)), this)),
      sales_(new InvoiceSaleModel(this)) {
  setObjectName(QStringLiteral("invoices-screen"));
  controller_->setShowMessage([this](const QString& text) { SnackBar::show(this, text); });
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ApplicationPageHeader(QStringLiteral("Invoices"), controller_->subtitle()));
  column->addSpacing(24);

  loading_ = new QProgressBar;
  loading_->setObjectName(QStringLiteral("invoices-loading"));
  // An equal minimum and maximum of 0 makes Qt show a busy indicator, as the length of the load is
  // unknown.
  loading_->setRange(0, 0);
  loading_->setTextVisible(false);
  loading_->setMaximumWidth(160);
  column->addWidget(loading_, 0, Qt::AlignHCenter);

  retry_ = new QPushButton(kInvoicesUnavailableText);
  retry_->setObjectName(QStringLiteral("invoices-retry"));
  setButtonKind(retry_, ButtonKind::text);
  connect(retry_, &QPushButton::clicked, controller_, &InvoicesController::retry);
  failure_ = new VelCard(retry_, QMargins(20, 20, 20, 20));
  failure_->setObjectName(QStringLiteral("invoices-failure"));
  column->addWidget(failure_);

  auto* emptyText = new QLabel(kNoConfirmedSalesText);
  emptyText->setWordWrap(true);
  empty_ = new VelCard(emptyText, QMargins(20, 20, 20, 20));
  empty_->setObjectName(QStringLiteral("invoices-empty"));
  column->addWidget(empty_);

  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(QStringLiteral("invoices"), content));

  connect(controller_, &InvoicesController::changed, this, &InvoicesScreen::refresh);
  // Comes last because presentationChanged() and refresh() use body_, loading_, failure_ and
  // empty_, which must all exist by then.
  refreshPresentation();
}

// Passes the sale id to the existing controller, so a new location does not rebuild the screen.
void InvoicesScreen::updateRoute(const RouteMatch& match) {
  controller_->setRouteSaleId(match.query(QStringLiteral("saleId")));
}

// On the first call neither view exists, so the early return is skipped and one is built. Later,
// with mobile_ set and isMobile() true, both sides of the comparison are true and the view is
// kept; once isMobile() turns false they differ and the view is replaced.
void InvoicesScreen::presentationChanged() {
  // Only the presentation flag changes the view; the views hold no state of
  // their own that matters: the controller keeps the inputs.
  if ((desktop_ || mobile_) && isMobile() == (mobile_ != nullptr)) return;
  // One of the pointers is null here, or both on the first call, and deleting null does nothing.
  // Both are reset before building because refresh() calls whichever is set.
  delete desktop_;
  delete mobile_;
  desktop_ = nullptr;
  mobile_ = nullptr;
  if (isMobile()) {
    mobile_ = new InvoicesMobileView(*controller_, sales_);
    body_->layout()->addWidget(mobile_);
  } else {
    desktop_ = new InvoicesDesktopView(*controller_, sales_);
    body_->layout()->addWidget(desktop_);
  }
  refresh();
}

// Shows one of the four areas for each load state: a loaded snapshot without sales shows the empty
// card, and one with sales shows the body. The sales model is updated before the view, so the view
// refreshes against the same snapshot the controller holds.
void InvoicesScreen::refresh() {
  const InvoicesController::Load load = controller_->load();
  sales_->setSnapshot(controller_->snapshot());
  loading_->setVisible(load == InvoicesController::Load::loading);
  failure_->setVisible(load == InvoicesController::Load::failed);
  const bool loaded = load == InvoicesController::Load::loaded;
  empty_->setVisible(loaded && !controller_->hasSales());
  body_->setVisible(loaded && controller_->hasSales());
  if (desktop_) desktop_->refresh();
  if (mobile_) mobile_->refresh();
}

}  // namespace carvelo
