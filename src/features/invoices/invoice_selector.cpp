#include "features/invoices/invoice_selector.h"

#include "features/invoices/invoice_sale_model.h"
#include "features/invoices/invoices_controller.h"

#include <QListView>
#include <QSignalBlocker>

namespace carvelo {

InvoiceSelector::InvoiceSelector(InvoicesController& controller, InvoiceSaleModel* model, const QString& objectName,
                                 QWidget* parent)
    : QComboBox(parent), controller_(controller) {
  setObjectName(objectName);
  setAccessibleName(QStringLiteral("Confirmed invoice"));
  // Sized without measuring every entry, and listed with rows of one height,
  // so a long history opens as fast as a short one.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(24);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* list = new QListView;
  list->setUniformItemSizes(true);
  list->setTextElideMode(Qt::ElideRight);
  setView(list);
  setModel(model);
  connect(this, &QComboBox::activated, this, [this](int row) {
    const QString id = itemData(row, Qt::UserRole).toString();
    controller_.select(id);
  });
  refresh();
}

void InvoiceSelector::refresh() {
  const QSignalBlocker quiet(this);
  const std::optional<qsizetype> row = controller_.resolvedRow();
  setCurrentIndex(row ? static_cast<int>(*row) : -1);
  setEnabled(!controller_.isBusy());
}

}  // namespace carvelo
