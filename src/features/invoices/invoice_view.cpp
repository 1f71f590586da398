/*
 * Holds the parts common to the invoice layouts and decides when the document's widgets are
 * rebuilt. A derived class places the selector and fields in its own top widget and passes that to
 * arrange(), which ends with the first refresh(). Each refresh() updates the selector and the
 * failure card, replaces the document widgets if the generation or item page moved, and finally
 * calls follow() for the lighter changes.
 */
#include "features/invoices/invoice_view.h"

#include "features/invoices/invoice_branding_fields.h"
#include "features/invoices/invoice_selector.h"
#include "features/invoices/invoices_controller.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"

#include <QLabel>
#include <QVBoxLayout>

namespace carvelo {

InvoiceView::InvoiceView(InvoicesController& controller, InvoiceSaleModel* sales, bool mobile, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      selector_(new InvoiceSelector(
          controller, sales, mobile ? QStringLiteral("mobile-invoice-select") : QStringLiteral("invoice-select"))),
      fields_(new InvoiceBrandingFields(controller, mobile)),
      failure_(paragraphLabel(QString(), QStringLiteral("invoice-failure"))),
      slot_(new QVBoxLayout) {
  setTextColor(failure_, QColor::fromRgba(colors::error));
  const int padding = mobile ? 16 : 20;
  failureCard_ = new VelCard(failure_, QMargins(padding, padding, padding, padding));
  slot_->setContentsMargins(0, 0, 0, 0);
  // The fields are rewritten only when the controller replaces the inputs as a whole, not on each
  // refresh(), so ordinary typing does not have its text set again under the cursor.
  connect(&controller_, &InvoicesController::inputsReplaced, fields_, &InvoiceBrandingFields::showInputs);
}

// Call once, from the derived class: the first refresh() reaches its pure virtual methods, which
// cannot be called while this base is still being constructed.
void InvoiceView::arrange(QWidget* top, int padding, QWidget* bottom) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new VelCard(top, QMargins(padding, padding, padding, padding)));
  column->addSpacing(16);
  column->addWidget(failureCard_);
  column->addLayout(slot_);
  if (bottom) {
    column->addSpacing(16);
    column->addWidget(bottom);
  }
  column->addStretch();
  refresh();
}

void InvoiceView::refresh() {
  selector_->refresh();
  failure_->setText(controller_.documentError());
  failureCard_->setVisible(!controller_.document() && !controller_.documentError().isEmpty());
  // Either number is enough: a new document raises the generation, while paging through the same
  // document changes only the page.
  if (controller_.documentGeneration() != shownGeneration_ || controller_.itemPage() != shownPage_) {
    shownGeneration_ = controller_.documentGeneration();
    shownPage_ = controller_.itemPage();
    if (document_) {
      // Deferred: one of its buttons may have started this rebuild.
      slot_->removeWidget(document_);
      document_->hide();
      document_->deleteLater();
      document_ = nullptr;
      // Called before buildDocument(), so the derived class clears its old pointers before it
      // stores new ones.
      documentDropped();
    }
    if (controller_.document()) document_ = buildDocument();
    if (document_) slot_->addWidget(document_);
  }
  // Runs last, so the derived class already sees the widgets of the current document, or none.
  follow();
}

}  // namespace carvelo
