/*
 * Pairs the parties of one kind with balances looked up by id, keeping the view's order.
 */
#include "features/ledger/party_balances.h"

namespace carvelo {

QList<PartyBalanceRow> partyBalances(const LedgerView& view, PartyKind kind) {
  const QList<Party> parties = view.parties(kind);
  const QHash<QString, std::int64_t> balances =
      kind == PartyKind::customer ? view.customerBalances() : view.supplierBalances().bySupplier;
  QList<PartyBalanceRow> rows;
  rows.reserve(parties.size());
  // A party without an entry still gets a row, with 0.
  for (const Party& party : parties) rows.append({party, balances.value(party.id, 0)});
  return rows;
}

}  // namespace carvelo
