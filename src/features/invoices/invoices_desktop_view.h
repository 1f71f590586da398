#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace carvelo {

class InvoiceActions;
class InvoiceBrandingFields;
class InvoiceLinesModel;
class InvoiceSaleModel;
class InvoiceSelector;
class InvoicesController;
class VelCard;

// The invoices screen on the desktop: the selector and the branding of the
// export in one card, then the failure or the invoice with its lines,
// figures and actions.
class InvoicesDesktopView : public QWidget {
  Q_OBJECT

 public:
  InvoicesDesktopView(InvoicesController& controller, InvoiceSaleModel* sales, QWidget* parent = nullptr);

  InvoiceSelector* selector() const { return selector_; }
  InvoiceBrandingFields* fields() const { return fields_; }
  QLabel* failure() const { return failure_; }
  // Null while no document is shown.
  QWidget* invoiceCard() const { return invoiceCard_; }
  InvoiceActions* actions() const { return actions_; }

  // Follows the controller; the invoice card is built again only when the
  // shown document changed.
  void refresh();

 private:
  void buildInvoiceCard();

  InvoicesController& controller_;
  InvoiceLinesModel* lines_;
  InvoiceSelector* selector_;
  InvoiceBrandingFields* fields_;
  VelCard* failureCard_;
  QLabel* failure_;
  QVBoxLayout* invoiceSlot_;
  QWidget* invoiceCard_ = nullptr;
  InvoiceActions* actions_ = nullptr;
  int shownGeneration_ = -1;
};

}  // namespace carvelo
