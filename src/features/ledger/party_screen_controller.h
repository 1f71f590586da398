#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/ledger_records.h"
#include "core/support/text_search.h"
#include "features/ledger/party_account.h"
#include "features/ledger/party_balances.h"
#include "ui/design_system/paged_table.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class AppScope;
class PagedRowsModel;

inline const QString kNoPartyMatchesText =
    QStringLiteral("No matching records. Register a party or change the search.");
inline const QString kPartyNotFoundText = QStringLiteral("Record not found \u2014 Return to list");
inline const QString kPaymentHistoryHint = QStringLiteral(
    "Customer history includes initial invoice cash and later collections. Supplier payments are cash outflow, not a "
    "second purchase.");

// The flow of the customers or suppliers screen: the searchable list of the
// kind's parties a page at a time, or the account of the party its location
// names. The parties, their balances and their search texts are read once
// per snapshot; the search and the page survive moves between the list and
// an account.
class PartyScreenController : public QObject {
  Q_OBJECT

 public:
  enum class View { list, account, notFound };
  // The party editor over a snapshot: a new party without one.
  using EditParty = std::function<void(const SnapshotPtr&, const std::optional<Party>&)>;
  // The payment dialog for a party over a snapshot.
  using RecordPayment = std::function<void(const SnapshotPtr&, const Party&)>;

  PartyScreenController(AppScope& scope, PartyKind kind, std::optional<QString> partyId, QObject* parent = nullptr);

  void setEditParty(EditParty edit) { editParty_ = std::move(edit); }
  void setRecordPayment(RecordPayment record) { recordPayment_ = std::move(record); }

  PartyKind kind() const { return kind_; }
  // "Customer" or "Supplier".
  QString label() const;
  // "/customers" or "/suppliers".
  QString listPath() const;
  QString accountPath(const QString& partyId) const;
  QString title() const;
  QString pageId() const;
  // The location's party changed (or went away for the list).
  void setPartyId(const std::optional<QString>& partyId);

  void showSnapshot(const SnapshotPtr& snapshot);
  View view() const;

  // The list.
  const QString& search() const { return search_; }
  void setSearch(const QString& text);
  int matchCount() const { return static_cast<int>(matches_.size()); }
  PageWindow window() const;
  // "<n> records · Page <p> / <pages>".
  QString recordsText() const;
  bool canGoBack() const { return window().shown > 0; }
  bool canGoOn() const;
  void previousPage();
  void nextPage();
  // The shown page: columns label, "Phone", "Outstanding".
  PagedRowsModel* listRows() const { return listRows_; }
  const PartyBalanceRow& listRow(int row) const;

  // The account; null unless the view is the account.
  const PartyAccount* account() const { return account_.get(); }
  PagedRowsModel* statementRows() const { return statementRows_; }
  PagedRowsModel* paymentRows() const { return paymentRows_; }
  PagedRowsModel* returnRows() const { return returnRows_; }

  // "Register <label>": only over a loaded snapshot.
  void registerParty();
  void edit(const std::optional<Party>& party);
  void recordPayment();
  void go(const QString& location);

 signals:
  void changed();

 private:
  void readParties();
  void filter();
  void showPage();
  void showAccount();

  AppScope& scope_;
  const PartyKind kind_;
  std::optional<QString> partyId_;
  SnapshotPtr snapshot_;
  QList<PartyBalanceRow> parties_;
  TextSearchIndex texts_;
  QString search_;
  int pageIndex_ = 0;
  QList<int> matches_;
  std::unique_ptr<PartyAccount> account_;
  PagedRowsModel* listRows_;
  PagedRowsModel* statementRows_;
  PagedRowsModel* paymentRows_;
  PagedRowsModel* returnRows_;
  EditParty editParty_;
  RecordPayment recordPayment_;
};

}  // namespace carvelo
