#pragma once

#include "core/queries/ledger_view.h"

#include <QList>

#include <cstdint>

namespace carvelo {

// The parties of one kind with their open balances, read from the tables
// the ledger view builds once per snapshot rather than one pass per party.
struct PartyBalanceRow {
  Party party;
  std::int64_t balance = 0;
};
QList<PartyBalanceRow> partyBalances(const LedgerView& view, PartyKind kind);

}  // namespace carvelo
