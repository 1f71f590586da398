/*
 * Shows the payments mode as a stack of cards and starts payments from it. PaymentsOverview
 * supplies the figures and the rows; when it reports a change, refresh() swaps in a new figure
 * grid and shows or hides the card of unlinked purchases. Row buttons lead two ways: a purchase
 * without a supplier opens the payment dialog from here, while a customer or supplier row routes
 * to that party's account. Buttons find their record by row number, so a table's rows and the
 * overview list behind them must keep the same order.
 */
#include "features/ledger/payments_view.h"

#include "app/app_scope.h"
#include "app/party_paths.h"
#include "core/async/futures.h"
#include "core/formatting/money.h"
#include "features/ledger/operations_controller.h"
#include "features/ledger/operations_parts.h"
#include "features/ledger/payment_dialog.h"
#include "features/ledger/payments_overview.h"
#include "features/shared/hosted_confirmations_panel.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/kpi_grid.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/paged_rows_model.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/vel_card.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

VelKpiItem figure(const QString& label, std::int64_t amount, const QString& caption, const QString& icon) {
  // fromRgba() keeps the alpha byte of the colour, which the QColor constructor taking a QRgb
  // ignores.
  const QColor navy = QColor::fromRgba(colors::primary);
  return {label, formatMoney(amount), caption, lineIcon(icon, 20, navy), navy, navy};
}

}  // namespace

PaymentsView::PaymentsView(OperationsController& screen, QWidget* parent)
    : QWidget(parent), screen_(screen), overview_(new PaymentsOverview(screen, this)) {
  setObjectName(QStringLiteral("payments-mode"));
  // It reads the list again on every new snapshot itself.
  confirmations_ = HostedConfirmationsPanel::ofScope(screen_.scope());
  auto* figures = new QWidget;
  // This layout holds a fixed place in the card stack, so refresh() can replace the grid inside it
  // without disturbing the cards around it.
  figuresSlot_ = new QVBoxLayout(figures);
  figuresSlot_->setContentsMargins(0, 0, 0, 0);

  const CardColumn unlinked = cardColumn(QStringLiteral("payments-unlinked"));
  unlinked.column->addWidget(new SectionHeading(QStringLiteral("Purchases without a supplier")));
  unlinked.column->addWidget(
      new PagedTable({QStringLiteral("Purchase"), QStringLiteral("Outstanding"), QStringLiteral("Action")},
                     overview_->unlinkedRows(), [this](int row, int column) -> QWidget* {
                       // Column 2 is Action, the only column given a widget.
                       if (column != 2) return nullptr;
                       return textButton(QStringLiteral("Record payment"), [this, row] { recordUnlinked(row); });
                     }));
  unlinkedCard_ = unlinked.card;
  stackCards(this, {confirmations_, figures, unlinkedCard_,
                    partyCard(QStringLiteral("Customer collections"), QStringLiteral("payments-customers"), true),
                    partyCard(QStringLiteral("Supplier payments"), QStringLiteral("payments-suppliers"), false)});

  connect(overview_, &PaymentsOverview::changed, this, &PaymentsView::refresh);
  // The signal reports later changes only, so the first figures are drawn here. This must come
  // after figuresSlot_ and unlinkedCard_ are set, since refresh() uses both unchecked.
  refresh();
}

// The customers flag picks the rows here and the party list in action(); both must get the same
// value, or a button would open an account from the other list.
QWidget* PaymentsView::partyCard(const QString& title, const QString& objectName, bool customers) {
  const CardColumn card = cardColumn(objectName);
  card.column->addWidget(new SectionHeading(title));
  card.column->addWidget(
      new PagedTable({QStringLiteral("Party"), QStringLiteral("Outstanding"), QStringLiteral("Action")},
                     customers ? overview_->customerRows() : overview_->supplierRows(),
                     [this, customers](int row, int column) { return action(row, column, customers); }));
  return card.card;
}

QWidget* PaymentsView::action(int row, int column, bool customers) {
  if (column != 2) return nullptr;
  // The party is copied into the click handler, so the button opens the party it was made for even
  // if the overview's lists have changed since.
  const Party party = (customers ? overview_->customers() : overview_->suppliers()).at(row).party;
  return textButton(QStringLiteral("Open account / record payment"),
                    [this, party] { screen_.scope().routerProvider().go(partyAccountPath(party.kind, party.id)); });
}

void PaymentsView::recordUnlinked(int row) {
  // The row was fixed when the button was made and the list may have shrunk since: with 3
  // purchases left, row 3 is refused.
  if (row < 0 || row >= overview_->unlinked().size() || !screen_.snapshot()) return;
  const QFuture<std::optional<QString>> recorded =
      showUnlinkedPurchasePayment(this, screen_.scope(), screen_.snapshot(), overview_->unlinked().at(row).purchase);
  whenFinishedOn(this, recorded, [this](const QFuture<std::optional<QString>>& done) {
    // A cancelled future can finish without a result, so the count is checked before result() is
    // read. A result that holds nullopt shows no message.
    if (done.resultCount() > 0 && done.result()) SnackBar::show(this, *done.result());
  });
}

void PaymentsView::refresh() {
  // figures_ is null on the first call. Later the old grid is taken out of the layout and hidden
  // at once, because deleteLater() frees it only when control is back in the event loop.
  if (figures_) {
    figuresSlot_->removeWidget(figures_);
    figures_->hide();
    figures_->deleteLater();
  }
  figures_ = new ResponsiveKpiGrid({figure(QStringLiteral("Customer receivables"), overview_->receivables(),
                                           QStringLiteral("Original invoices less collections and return credits"),
                                           QStringLiteral("people_outline")),
                                    figure(QStringLiteral("Supplier payables"), overview_->payables(),
                                           QStringLiteral("Recorded purchases less supplier payments and returns"),
                                           QStringLiteral("business_outlined")),
                                    figure(QStringLiteral("Supplier cash payments"), overview_->supplierCashPayments(),
                                           QStringLiteral("Cash outflow, not operating expenses or new purchases"),
                                           QStringLiteral("account_balance_wallet_outlined"))},
                                   3);
  figures_->setObjectName(QStringLiteral("payments-figures"));
  figuresSlot_->addWidget(figures_);
  unlinkedCard_->setVisible(overview_->hasUnlinked());
}

}  // namespace carvelo
