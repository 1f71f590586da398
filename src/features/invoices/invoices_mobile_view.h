#pragma once

#include "features/invoices/invoice_view.h"

#include <QList>

class QPushButton;

namespace carvelo {

class InvoiceActions;
class MobileDisclosureCard;

// The invoices screen on a phone: the selector, the invoice's summary with
// the clinic as the export will show it, its items twenty at a time, and
// the branding of the export in a collapsed card.
class InvoicesMobileView : public InvoiceView {
  Q_OBJECT

 public:
  InvoicesMobileView(InvoicesController& controller, InvoiceSaleModel* sales, QWidget* parent = nullptr);

  MobileDisclosureCard* details() const { return details_; }
  // Null while no document is shown.
  QWidget* summary() const { return summary_; }
  InvoiceActions* actions() const { return actions_; }
  QLabel* clinicName() const { return clinicName_; }
  QPushButton* previousItems() const { return previous_; }
  QPushButton* nextItems() const { return next_; }
  // The cards of the shown page of items.
  QList<QWidget*> itemCards() const;

 protected:
  QWidget* buildDocument() override;
  void documentDropped() override;
  void follow() override;

 private:
  QWidget* buildSummary();
  QWidget* buildItems();

  MobileDisclosureCard* details_;
  QWidget* summary_ = nullptr;
  InvoiceActions* actions_ = nullptr;
  QLabel* clinicName_ = nullptr;
  QLabel* clinicAddress_ = nullptr;
  QLabel* clinicPan_ = nullptr;
  QWidget* items_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};

}  // namespace carvelo
