#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace carvelo {

class InvoiceBrandingFields;
class InvoiceSaleModel;
class InvoiceSelector;
class InvoicesController;
class VelCard;

// What both presentations of the invoices screen share: the selector, the
// branding inputs, the red card of a document that could not be built, and
// the place of the shown document, built again only when the document or
// its page of items changed. Each presentation lays these out its own way.
class InvoiceView : public QWidget {
  Q_OBJECT

 public:
  InvoiceSelector* selector() const { return selector_; }
  InvoiceBrandingFields* fields() const { return fields_; }
  QLabel* failure() const { return failure_; }

  // Follows the controller.
  void refresh();

 protected:
  InvoiceView(InvoicesController& controller, InvoiceSaleModel* sales, bool mobile, QWidget* parent);

  InvoicesController& controller() const { return controller_; }
  // Lays the view out: `top` in a card, the failure card, the document and
  // `bottom` under it when given; then shows the controller's state.
  void arrange(QWidget* top, int padding, QWidget* bottom = nullptr);
  // The widgets of the current document, asked only while there is one.
  virtual QWidget* buildDocument() = 0;
  // The shown document's widgets are on their way out: drop any pointers.
  virtual void documentDropped() = 0;
  // Follows what changes without a new document: busy flag, message, inputs.
  virtual void follow() = 0;

 private:
  InvoicesController& controller_;
  InvoiceSelector* selector_;
  InvoiceBrandingFields* fields_;
  VelCard* failureCard_;
  QLabel* failure_;
  QVBoxLayout* slot_;
  QWidget* document_ = nullptr;
  int shownGeneration_ = -1;
  int shownPage_ = -1;
};

}  // namespace carvelo
