#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace carvelo {

class InvoiceActions;
class InvoiceBrandingFields;
class InvoiceSaleModel;
class InvoiceSelector;
class InvoicesController;
class MobileDisclosureCard;
class VelCard;

// The invoices screen on a phone: the selector, the invoice's summary with
// the clinic as the export will show it, its items twenty at a time, and
// the branding of the export in a collapsed card.
class InvoicesMobileView : public QWidget {
  Q_OBJECT

 public:
  InvoicesMobileView(InvoicesController& controller, InvoiceSaleModel* sales, QWidget* parent = nullptr);

  InvoiceSelector* selector() const { return selector_; }
  InvoiceBrandingFields* fields() const { return fields_; }
  MobileDisclosureCard* details() const { return details_; }
  QLabel* failure() const { return failure_; }
  // Null while no document is shown.
  QWidget* summary() const { return summary_; }
  InvoiceActions* actions() const { return actions_; }
  QLabel* clinicName() const { return clinicName_; }
  QPushButton* previousItems() const { return previous_; }
  QPushButton* nextItems() const { return next_; }
  // The cards of the shown page of items.
  QList<QWidget*> itemCards() const;

  void refresh();

 private:
  void buildDocument();
  QWidget* buildSummary();
  QWidget* buildItems();
  void showBranding();

  InvoicesController& controller_;
  InvoiceSelector* selector_;
  InvoiceBrandingFields* fields_;
  MobileDisclosureCard* details_;
  VelCard* failureCard_;
  QLabel* failure_;
  QVBoxLayout* documentSlot_;
  QWidget* document_ = nullptr;
  QWidget* summary_ = nullptr;
  InvoiceActions* actions_ = nullptr;
  QLabel* clinicName_ = nullptr;
  QLabel* clinicAddress_ = nullptr;
  QLabel* clinicPan_ = nullptr;
  QWidget* items_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  int shownGeneration_ = -1;
  int shownPage_ = -1;
};

}  // namespace carvelo
