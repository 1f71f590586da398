/*
 * Turns the latest snapshot, the party id and the search text into rows for the list and account
 * tables, and emits changed() after each accepted change. A new snapshot runs the whole chain:
 * read the parties, filter them, show a page, rebuild the account. A search joins that chain at
 * the filter and a page move at the last step. Edits and payments leave through callbacks, and
 * nothing happens while those are unset.
 */
#include "features/ledger/party_screen_controller.h"

#include "app/app_scope.h"
#include "app/location.h"
#include "app/party_paths.h"
#include "app/snapshot_page_state.h"
#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "ui/design_system/paged_rows_model.h"

namespace carvelo {

// The row models are children of this object, so Qt deletes them with it; the number given to each
// is its column count.
PartyScreenController::PartyScreenController(AppScope& scope, PartyKind kind, std::optional<QString> partyId,
                                             QObject* parent)
    : QObject(parent),
      scope_(scope),
      kind_(kind),
      partyId_(std::move(partyId)),
      listRows_(new PagedRowsModel(3, this)),
      statementRows_(new PagedRowsModel(5, this)),
      paymentRows_(new PagedRowsModel(3, this)),
      returnRows_(new PagedRowsModel(5, this)) {}

QString PartyScreenController::label() const {
  return kind_ == PartyKind::customer ? QStringLiteral("Customer") : QStringLiteral("Supplier");
}

QString PartyScreenController::listPath() const { return partyListPath(kind_); }

QString PartyScreenController::accountPath(const QString& partyId) const { return partyAccountPath(kind_, partyId); }

QString PartyScreenController::title() const {
  return label() + (partyId_ ? QStringLiteral(" Details") : QStringLiteral("s"));
}

QString PartyScreenController::pageId() const {
  return toName(kind_) + QLatin1Char('-') + (partyId_ ? *partyId_ : QStringLiteral("list"));
}

// A party id without a snapshot also gives notFound, because account_ is still null then.
PartyScreenController::View PartyScreenController::view() const {
  if (!partyId_) return View::list;
  return account_ ? View::account : View::notFound;
}

void PartyScreenController::setPartyId(const std::optional<QString>& partyId) {
  if (partyId_ == partyId) return;
  partyId_ = partyId;
  showAccount();
  emit changed();
}

void PartyScreenController::showSnapshot(const SnapshotPtr& snapshot) {
  // A null snapshot keeps the data already shown, and the same snapshot again is not read twice.
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = snapshot;
  readParties();
  showAccount();
  emit changed();
}

void PartyScreenController::readParties() {
  parties_ = partyBalances(LedgerView(snapshot_), kind_);
  // Starts from an empty index, since append() would otherwise add to the texts of the previous
  // snapshot.
  texts_ = TextSearchIndex();
  texts_.reserve(parties_.size(), parties_.size() * 40);
  // Texts go in in the order of parties_, so the numbers that matching() returns serve as
  // positions in parties_.
  for (const PartyBalanceRow& row : parties_) {
    const Party& party = row.party;
    texts_.append({party.name, u" ", party.phone, u" ", party.address});
  }
  // Must follow at once: until then matches_ still holds positions in the previous party list.
  filter();
}

void PartyScreenController::filter() {
  matches_ = texts_.matching(search_);
  showPage();
}

void PartyScreenController::showPage() {
  const PageWindow page = window();
  // The cells are read from parties_ and matches_ when asked for, so a change to either needs a
  // new show(). With a window that starts at 20, row 3 takes matches_.at(23), and that value is
  // the position in parties_.
  listRows_->show(page.count, [this, first = page.first](int row, int column) -> QString {
    const PartyBalanceRow& entry = parties_.at(matches_.at(first + row));
    if (column == 0) return entry.party.name;
    if (column == 1) return entry.party.phone.isEmpty() ? QStringLiteral("\u2014") : entry.party.phone;
    return formatMoney(entry.balance);
  });
}

PageWindow PartyScreenController::window() const { return pageWindow(matchCount(), pageIndex_); }

QString PartyScreenController::recordsText() const {
  const PageWindow page = window();
  // No page is shown while nothing matches: "Page 0 / 0".
  const int shown = page.pages == 0 ? 0 : page.shown + 1;
  // The shown page counts from zero, so the second of five reads "Page 2 / 5".
  return QStringLiteral("%1 \u00b7 Page %2 / %3")
      .arg(countText(matchCount(), QStringLiteral("record"), QStringLiteral("records")))
      .arg(shown)
      .arg(page.pages);
}

bool PartyScreenController::canGoOn() const {
  const PageWindow page = window();
  return page.shown + 1 < page.pages;
}

void PartyScreenController::previousPage() {
  if (!canGoBack()) return;
  // Counts from the page really shown, not from pageIndex_, which is left alone when a new
  // snapshot brings fewer matches.
  pageIndex_ = window().shown - 1;
  showPage();
  emit changed();
}

void PartyScreenController::nextPage() {
  if (!canGoOn()) return;
  pageIndex_ = window().shown + 1;
  showPage();
  emit changed();
}

void PartyScreenController::setSearch(const QString& text) {
  if (search_ == text) return;
  search_ = text;
  // A new search starts at its first page; a new snapshot keeps the page.
  pageIndex_ = 0;
  filter();
  emit changed();
}

// The row counts within the shown page and must lie inside it, as at() does not accept a position
// out of range.
const PartyBalanceRow& PartyScreenController::listRow(int row) const {
  return parties_.at(matches_.at(window().first + row));
}

void PartyScreenController::showAccount() {
  // Dropped first, so that each early return below leaves no account of an earlier party or
  // snapshot.
  account_.reset();
  if (!snapshot_ || !partyId_) return;
  std::optional<Party> party = LedgerView(snapshot_).party(kind_, *partyId_);
  if (!party) return;
  account_ = std::make_unique<PartyAccount>(snapshot_, std::move(*party));
  account_->showStatement(*statementRows_);
  account_->showPayments(*paymentRows_);
  account_->showReturns(*returnRows_);
}

void PartyScreenController::registerParty() { edit(std::nullopt); }

void PartyScreenController::edit(const std::optional<Party>& party) {
  // Takes the provider's current snapshot, while recordPayment() passes the one the shown account
  // was built from.
  const SnapshotPtr over = snapshotPageState(scope_.dashboardProvider().value()).snapshot;
  if (over && editParty_) editParty_(over, party);
}

void PartyScreenController::recordPayment() {
  if (!account_ || !account_->canRecordPayment() || !recordPayment_) return;
  recordPayment_(snapshot_, account_->party());
}

void PartyScreenController::go(const QString& location) { scope_.routerProvider().go(location); }

}  // namespace carvelo
