/*
 * Shows either a searchable list of parties, the account of one party, or a way back when the
 * party is not found. All three bodies are built once and stand in one column; refresh() shows the
 * one the controller's view names and copies the controller's state into the widgets. Clicks and
 * typed text go the other way, to the controller, which holds the search, the page and the open
 * account. The tables read models owned on the controller's side, while this widget supplies the
 * buttons inside their cells and opens the edit and payment dialogs.
 */
#include "features/ledger/party_screen.h"

#include "app/app_scope.h"
#include "app/location.h"
#include "core/async/futures.h"
#include "features/ledger/operations_parts.h"
#include "features/ledger/party_screen_controller.h"
#include "features/ledger/payment_dialog.h"
#include "features/shared/business_workspace.h"
#include "features/shared/party_editor.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/paged_rows_model.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/snack_bar.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/vel_search_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// Fills in for an empty phone or address, so the line never ends after its caption.
QString notRecorded(const QString& text) { return text.isEmpty() ? QStringLiteral("Not recorded") : text; }

// A card of one account history: its table, or the sentence for none.
QWidget* historyCard(QWidget* heading, PagedTable* table, QLabel* none) {
  // The table and the sentence both stand in the column; refresh() shows exactly one of them,
  // depending on whether the history has rows.
  const CardColumn card = cardColumn();
  card.column->addWidget(heading);
  card.column->addWidget(table);
  card.column->addWidget(none);
  return card.card;
}

// A list row's Details and Edit, for the party it shows now: the next
// page's row may take them.
class PartyRowActions : public QWidget {
 public:
  // Read by the buttons at the moment of a click, so replacing it is enough to point both at
  // another party.
  Party party;
};

}  // namespace

PartyScreen::PartyScreen(AppScope& scope, PartyKind kind, std::optional<QString> partyId, QWidget* parent)
    : QWidget(parent), scope_(scope), controller_(new PartyScreenController(scope, kind, std::move(partyId), this)) {
  setObjectName(QStringLiteral("party-screen"));
  // The controller decides when to edit and for whom; the dialog itself needs a parent widget, so
  // it is opened from here. An empty party is possible in this callback's signature, for the case
  // where there is none to edit yet.
  controller_->setEditParty([this](const SnapshotPtr& snapshot, const std::optional<Party>& party) {
    // The runner's refresh shows the saved party; the result is not needed.
    showPartyEditor(this, scope_, controller_->kind(), snapshot, party);
  });
  controller_->setRecordPayment([this](const SnapshotPtr& snapshot, const Party& party) {
    whenFinishedOn(this, showPartyPayment(this, scope_, snapshot, party),
                   [this](const QFuture<std::optional<QString>>& done) {
                     // A future can finish without a result, for example when it is cancelled, and
                     // reading result() then would be invalid, so the count is checked first. A
                     // result that is an empty optional shows nothing; otherwise its text goes to
                     // the snack bar.
                     if (done.resultCount() > 0 && done.result()) SnackBar::show(this, *done.result());
                   });
  });

  auto* body = new QWidget;
  list_ = buildList();
  account_ = buildAccount();
  notFound_ = buildNotFound();
  // The three share one column, and hidden ones take no room, so the visible one stands at the
  // top.
  stackCards(body, {list_, account_, notFound_});

  auto* registerParty =
      makeButton(QStringLiteral("Register ") + controller_->label(), ButtonKind::filled,
                 {.objectName = QStringLiteral("party-register"), .icon = QStringLiteral("person_add_alt")});
  connect(registerParty, &QPushButton::clicked, controller_, &PartyScreenController::registerParty);
  // The frame must come after the three bodies, because it takes their container, and before the
  // first refresh(), which sets the title and page id on it.
  workspace_ = new BusinessWorkspace(
      scope, controller_->title(), QStringLiteral("Balances and payment history"), body,
      [this](const SnapshotPtr& snapshot) { controller_->showSnapshot(snapshot); },
      WorkspaceFrame{.pageId = controller_->pageId(),
                     .action = registerParty,
                     .failureText = QString(),
                     .retryText = QStringLiteral("Could not load \u2014 Retry")});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(workspace_);
  // Connected only once every widget exists, since refresh() touches the list, the account and the
  // frame without null checks.
  connect(controller_, &PartyScreenController::changed, this, &PartyScreen::refresh);
  // Sets the first state by hand: any change signalled before the connection was made has been
  // missed.
  refresh();
}

// Takes only the party id from the new route and hands it to the controller. The widgets stay, so
// going between the list and an account does not rebuild the page.
void PartyScreen::updateRoute(const RouteMatch& match) {
  controller_->setPartyId(match.query(QStringLiteral("partyId")));
}

QWidget* PartyScreen::buildList() {
  const CardColumn card = cardColumn(QStringLiteral("party-list"));
  // Works for labels whose plural is a plain "s": "Customer" would give "customers". Another kind
  // of label would need its own plural here.
  const QString plural = controller_->label().toLower() + QLatin1Char('s');
  search_ = new VelSearchField([this](const QString& text) { controller_->setSearch(text); }, false,
                               QStringLiteral("Search ") + plural);
  search_->setObjectName(QStringLiteral("party-search"));
  search_->setAccessibleName(QStringLiteral("Search ") + plural);
  card.column->addWidget(search_);
  // The headings are numbered from 0, so "Actions" is column 3, the number listActions() tests
  // for. Adding or moving a column means changing both.
  listTable_ = new PagedTable(
      {controller_->label(), QStringLiteral("Phone"), QStringLiteral("Outstanding"), QStringLiteral("Actions")},
      controller_->listRows(), [this](int row, int column) { return listActions(row, column); });
  // Lets the table offer an existing control for another row before a new one is built; true means
  // that it was taken over.
  listTable_->setRefill([this](QWidget* control, int row, int) { return refillListActions(control, row); });
  card.column->addWidget(listTable_);
  noMatches_ = paragraphLabel(kNoPartyMatchesText, QStringLiteral("party-no-matches"));
  card.column->addWidget(noMatches_);

  records_ = new QLabel;
  records_->setObjectName(QStringLiteral("party-records"));
  previous_ =
      makeButton(QStringLiteral("Previous"), ButtonKind::outlined, {.objectName = QStringLiteral("party-previous")});
  next_ = makeButton(QStringLiteral("Next"), ButtonKind::outlined, {.objectName = QStringLiteral("party-next")});
  connect(previous_, &QPushButton::clicked, controller_, &PartyScreenController::previousPage);
  connect(next_, &QPushButton::clicked, controller_, &PartyScreenController::nextPage);
  auto* pager = new QHBoxLayout;
  pager->addWidget(records_);
  pager->addStretch();
  pager->addWidget(previous_);
  pager->addWidget(next_);
  card.column->addLayout(pager);
  return card.card;
}

// Makes the Details and Edit buttons for one row of the list. Columns other than 3 get null,
// meaning no control.
QWidget* PartyScreen::listActions(int row, int column) {
  if (column != 3) return nullptr;
  auto* actions = new PartyRowActions;
  // Keeps the party itself instead of the row number, because the same row stands for another
  // party once the page or the search changes.
  actions->party = controller_->listRow(row).party;
  auto* line = new QHBoxLayout(actions);
  line->setContentsMargins(0, 0, 0, 0);
  // The handlers capture the row widget, not the party, so after a refill they act on the party it
  // holds then. The buttons end up as children of that widget, so it outlives them and the pointer
  // stays good for each click.
  line->addWidget(textButton(
      QStringLiteral("Details"), [this, actions] { controller_->go(controller_->accountPath(actions->party.id)); },
      QStringLiteral("party-details")));
  line->addWidget(textButton(
      QStringLiteral("Edit"), [this, actions] { controller_->edit(actions->party); }, QStringLiteral("party-edit")));
  line->addStretch();
  return actions;
}

bool PartyScreen::refillListActions(QWidget* control, int row) {
  // The type has no Q_OBJECT macro, so qobject_cast cannot be used on it. A control of another
  // type gives null, and the function then returns false without touching it.
  auto* actions = dynamic_cast<PartyRowActions*>(control);
  if (actions) actions->party = controller_->listRow(row).party;
  return actions != nullptr;
}

// Builds the account page: a card with the party's details and actions, then one card for each
// history. The labels start empty or without a value, and refresh() fills them when an account is
// open.
QWidget* PartyScreen::buildAccount() {
  auto* account = new QWidget;
  auto* column = new QVBoxLayout(account);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  const CardColumn details = cardColumn(QStringLiteral("party-account"));
  name_ = new QLabel;
  name_->setObjectName(QStringLiteral("party-name"));
  name_->setWordWrap(true);
  applyTextStyle(name_, textStyle(TextRole::headlineSmall));
  phone_ = paragraphLabel(QString(), QStringLiteral("party-phone"));
  address_ = paragraphLabel(QString(), QStringLiteral("party-address"));
  balance_ = new QLabel;
  balance_->setObjectName(QStringLiteral("party-balance"));
  applyTextStyle(balance_, textStyle(TextRole::titleLarge));
  auto* edit = makeButton(QStringLiteral("Edit details"), ButtonKind::outlined,
                          {.objectName = QStringLiteral("party-edit-details")});
  pay_ = makeButton(QStringLiteral("Record payment"), ButtonKind::filled,
                    {.objectName = QStringLiteral("party-record-payment")});
  auto* back =
      makeButton(QStringLiteral("Back to list"), ButtonKind::text, {.objectName = QStringLiteral("party-back")});
  connect(edit, &QPushButton::clicked, this, [this] {
    // account() can be null, in which case the click does nothing.
    if (controller_->account()) controller_->edit(controller_->account()->party());
  });
  connect(pay_, &QPushButton::clicked, controller_, &PartyScreenController::recordPayment);
  connect(back, &QPushButton::clicked, this, [this] { controller_->go(controller_->listPath()); });
  auto* actions = new QHBoxLayout;
  actions->addWidget(edit);
  actions->addWidget(pay_);
  actions->addWidget(back);
  actions->addStretch();
  for (QWidget* line : std::initializer_list<QWidget*>{name_, phone_, address_, balance_})
    details.column->addWidget(line);
  details.column->addLayout(actions);
  column->addWidget(details.card);

  // The headings follow the column numbers in PartyAccount::showStatement, from 0 for the date to
  // 4 for the details, so the two have to change together. For customers, statementAction() puts a
  // button in column 4.
  statement_ = new PagedTable({QStringLiteral("Date"), QStringLiteral("Reference"), QStringLiteral("Original total"),
                               QStringLiteral("Outstanding"), QStringLiteral("Details")},
                              controller_->statementRows(),
                              [this](int row, int column) { return statementAction(row, column); });
  noStatement_ = paragraphLabel(QStringLiteral("No transactions recorded for this party."));
  column->addWidget(historyCard(new SectionHeading(QStringLiteral("Invoice statement")), statement_, noStatement_));

  // These cells are plain text, so no function for controls is passed. The three headings match
  // columns 0 to 2 of PartyAccount::showPayments.
  payments_ = new PagedTable({QStringLiteral("Date"), QStringLiteral("Invoice ID"), QStringLiteral("Amount")},
                             controller_->paymentRows());
  noPayments_ = paragraphLabel(QStringLiteral("No payments recorded."));
  column->addWidget(
      historyCard(headingWithHint(QStringLiteral("Payment history"), kPaymentHistoryHint), payments_, noPayments_));

  // Five headings for columns 0 to 4 of PartyAccount::showReturns, where the reason is the default
  // case.
  returns_ =
      new PagedTable({QStringLiteral("Date"), QStringLiteral("Quantity"), QStringLiteral("Credit / refund value"),
                      QStringLiteral("Cash component"), QStringLiteral("Reason")},
                     controller_->returnRows());
  noReturns_ = paragraphLabel(QStringLiteral("No returns recorded."));
  column->addWidget(
      historyCard(new SectionHeading(QStringLiteral("Return credits and refunds")), returns_, noReturns_));
  return account;
}

QWidget* PartyScreen::statementAction(int row, int column) {
  const PartyAccount* account = controller_->account();
  // The customer test also guards saleAt(), which reads the row as a position among the sales. A
  // supplier's rows get no button and keep the text from the model.
  if (column != 4 || !account || account->party().kind != PartyKind::customer) return nullptr;
  // The id is copied out now because the account pointer may not outlive this call's snapshot,
  // while the button can be clicked much later. No refill is set on this table, so a button keeps
  // the sale it was made for.
  const QString saleId = account->saleAt(row).id;
  return textButton(QStringLiteral("Invoice"), [this, saleId] {
    controller_->go(QStringLiteral("/invoices?") + buildQuery({{QStringLiteral("saleId"), saleId}}));
  });
}

// The message is itself the button: clicking the sentence leads back to the list.
QWidget* PartyScreen::buildNotFound() {
  const CardColumn card = cardColumn(QStringLiteral("party-not-found"));
  card.column->addWidget(textButton(
                             kPartyNotFoundText, [this] { controller_->go(controller_->listPath()); },
                             QStringLiteral("party-return-to-list")),
                         0, Qt::AlignLeft);
  return card.card;
}

// Brings all widgets in line with the controller and can be run at any time after construction, as
// it only reads controller state. The list part is updated even while another view is showing, so
// it is current when it comes back.
void PartyScreen::refresh() {
  workspace_->header()->setTitle(controller_->title());
  workspace_->page()->setPageId(controller_->pageId());
  const PartyScreenController::View view = controller_->view();
  list_->setVisible(view == PartyScreenController::View::list);
  account_->setVisible(view == PartyScreenController::View::account);
  notFound_->setVisible(view == PartyScreenController::View::notFound);

  keepText(search_, controller_->search());
  const bool matches = controller_->matchCount() > 0;
  listTable_->setVisible(matches);
  noMatches_->setVisible(!matches);
  records_->setText(controller_->recordsText());
  previous_->setEnabled(controller_->canGoBack());
  next_->setEnabled(controller_->canGoOn());

  // Without an account this block is skipped and the labels keep their earlier texts.
  if (const PartyAccount* account = controller_->account()) {
    const Party& party = account->party();
    name_->setText(party.name);
    phone_->setText(QStringLiteral("Phone: ") + notRecorded(party.phone));
    address_->setText(QStringLiteral("Address: ") + notRecorded(party.address));
    balance_->setText(account->balanceText());
    // A payment needs an open balance of at least 1: at 0, or below it, the button is disabled.
    pay_->setEnabled(account->canRecordPayment());
    const bool invoices = !account->invoices().isEmpty();
    statement_->setVisible(invoices);
    noStatement_->setVisible(!invoices);
    // paymentRows() counts receipts for a customer and ledger payments for a supplier, so one test
    // serves both kinds.
    const bool paid = account->paymentRows() > 0;
    payments_->setVisible(paid);
    noPayments_->setVisible(!paid);
    const bool returned = !account->returns().isEmpty();
    returns_->setVisible(returned);
    noReturns_->setVisible(!returned);
  }
}

}  // namespace carvelo
