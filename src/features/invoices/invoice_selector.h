#pragma once

#include <QComboBox>

namespace carvelo {

class InvoicesController;
class InvoiceSaleModel;

// The drop-down "Confirmed invoice" over every sale of the snapshot. Its
// entries come from a model, so a history of any length costs only the
// rows the open list shows. Choosing an entry selects that sale.
class InvoiceSelector : public QComboBox {
  Q_OBJECT

 public:
  InvoiceSelector(InvoicesController& controller, InvoiceSaleModel* model, const QString& objectName,
                  QWidget* parent = nullptr);

  // Shows the resolved sale (nothing when no sale has its id) and the busy flag.
  void refresh();

 private:
  InvoicesController& controller_;
};

}  // namespace carvelo
