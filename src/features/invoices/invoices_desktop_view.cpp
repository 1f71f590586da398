/*
 * Builds the wide layout of an invoice: the selector and the branding fields are laid out once in
 * the constructor, while the card with lines, figures and actions is made anew by buildDocument().
 * The controller is the source of everything shown, and the line model is refilled from its
 * document before the table is built on it. The pointers into the card last only as long as the
 * card, so documentDropped() clears them and follow() checks before using them.
 */
#include "features/invoices/invoices_desktop_view.h"

#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "features/invoices/invoice_actions.h"
#include "features/invoices/invoice_branding_fields.h"
#include "features/invoices/invoice_lines_model.h"
#include "features/invoices/invoice_selector.h"
#include "features/invoices/invoices_controller.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/vel_card.h"

#include <QLabel>
#include <QVBoxLayout>

namespace carvelo {

InvoicesDesktopView::InvoicesDesktopView(InvoicesController& controller, InvoiceSaleModel* sales, QWidget* parent)
    : InvoiceView(controller, sales, false, parent), lines_(new InvoiceLinesModel(this)) {
  auto* branding = new QWidget;
  auto* brandingColumn = new QVBoxLayout(branding);
  brandingColumn->setContentsMargins(0, 0, 0, 0);
  brandingColumn->setSpacing(0);
  brandingColumn->addWidget(captionedField(QStringLiteral("Confirmed invoice"), selector()));
  brandingColumn->addSpacing(16);
  brandingColumn->addWidget(new QLabel(QStringLiteral("Changes below apply to this export only.")));
  brandingColumn->addSpacing(16);
  brandingColumn->addWidget(fields());

  arrange(branding, 20);
}

// The card and the actions inside it belong to one document. Clearing both keeps follow() and the
// accessors from reaching widgets that are gone; the line model stays, as it is a child of the
// view and is used again for the next document.
void InvoicesDesktopView::documentDropped() {
  invoiceCard_ = nullptr;
  actions_ = nullptr;
}

void InvoicesDesktopView::follow() {
  if (actions_) actions_->refresh();
}

// Needs a document in the controller, since the optional is dereferenced without a test.
QWidget* InvoicesDesktopView::buildDocument() {
  lines_->setDocument(controller().document());
  const InvoiceDocument& document = *controller().document();
  const Sale& sale = document.sale();

  auto* content = new QWidget;
  QVBoxLayout* column = columnOf(content, 4);
  column->addWidget(new SectionHeading(QStringLiteral("Invoice ") + sale.displayInvoice()));
  column->addWidget(paragraphLabel(recordDate(sale.date) + QStringLiteral(" \u00b7 ") + sale.customer));
  if (!document.customerPhone().isEmpty()) {
    column->addWidget(paragraphLabel(QStringLiteral("Contact: ") + document.customerPhone()));
  }
  if (!document.customerAddress().isEmpty()) {
    column->addWidget(paragraphLabel(QStringLiteral("Address: ") + document.customerAddress()));
  }
  column->addSpacing(12);
  // Only the first column gets a widget of its own, a label of fixed width that wraps, so a long
  // text grows downwards instead of widening the table. Null is returned for the other columns.
  // Inside the lambda, column is the table's column number and hides the layout of the same name.
  column->addWidget(new PagedTable(InvoiceLinesModel::titles(), lines_, [this](int row, int column) -> QWidget* {
    if (column != 0) return nullptr;
    auto* cell = new QLabel(lines_->index(row, 0).data().toString());
    cell->setFixedWidth(240);
    cell->setWordWrap(true);
    return cell;
  }));
  column->addSpacing(12);
  const auto figure = [&](const QString& label, const QString& amount) {
    column->addWidget(paragraphLabel(label + amount, QStringLiteral("invoice-figure")));
  };
  // Discount, credits and refunds appear only when above zero, the other figures in every case.
  // With a discount of 0, credits of 500 and no refund, the card lists subtotal, return credits,
  // net total, paid and outstanding.
  figure(QStringLiteral("Subtotal: "), grossTotalText(sale));
  if (sale.discountMinor > 0) figure(QStringLiteral("Discount: "), formatMoney(sale.discountMinor));
  if (document.creditMinor() > 0) {
    figure(QStringLiteral("Subsequent return credits: "), formatMoney(document.creditMinor()));
  }
  if (document.cashRefundMinor() > 0) {
    figure(QStringLiteral("Cash refunded: "), formatMoney(document.cashRefundMinor()));
  }
  figure(QStringLiteral("Net total: "), formatMoney(sale.totalMinor));
  figure(QStringLiteral("Paid: "), formatMoney(sale.paidMinor));
  // The balance is asked of the document, not worked out here from the total and the paid amount
  // of the sale.
  figure(QStringLiteral("Outstanding: "), formatMoney(document.balanceMinor()));
  column->addSpacing(12);
  actions_ = new InvoiceActions(controller(), false, 16);
  column->addWidget(actions_);

  invoiceCard_ = new VelCard(content, QMargins(20, 20, 20, 20));
  invoiceCard_->setObjectName(QStringLiteral("invoice-card"));
  return invoiceCard_;
}

}  // namespace carvelo
