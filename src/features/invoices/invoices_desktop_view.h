#pragma once

#include "features/invoices/invoice_view.h"

namespace carvelo {

class InvoiceActions;
class InvoiceLinesModel;

// The invoices screen on the desktop: the selector and the branding of the
// export in one card, then the failure or the invoice with its lines,
// figures and actions.
class InvoicesDesktopView : public InvoiceView {
  Q_OBJECT

 public:
  InvoicesDesktopView(InvoicesController& controller, InvoiceSaleModel* sales, QWidget* parent = nullptr);

  // Null while no document is shown.
  QWidget* invoiceCard() const { return invoiceCard_; }
  InvoiceActions* actions() const { return actions_; }

 protected:
  QWidget* buildDocument() override;
  void documentDropped() override;
  void follow() override;

 private:
  InvoiceLinesModel* lines_;
  QWidget* invoiceCard_ = nullptr;
  InvoiceActions* actions_ = nullptr;
};

}  // namespace carvelo
