/*
 * Builds the rows of the expense, customer balance, supplier payable and supplier payment views.
 * Each collects picks and hands them to rows() with a lambda that makes the row's ids, stops if
 * idsKept() refuses them, and otherwise calls add() with the cells and the raw amount. No row here
 * carries a medicine or batch id, so setting either filter empties these views. The lambdas hold
 * references to locals, which works because rows() runs them before returning unless it is given
 * Texts::later.
 */
#include "core/queries/record_view_builder.h"

#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

#include "core/queries/ledger_view.h"
#include "core/support/wide_int.h"

namespace carvelo {

void RecordViewBuilder::expenses() {
  enum Source { expenseRow, reversalRow };
  const auto& expenses = snapshot_.expenses();
  const auto& reversals = snapshot_.ledger().reversals();
  std::vector<Pick> picks;
  picks.reserve(static_cast<std::size_t>(expenses.size() + reversals.size()));
  for (qsizetype i = 0; i < expenses.size(); ++i) {
    if (included(expenses.at(i).date)) {
      picks.push_back({expenseRow, days_.indexOf(expenses.at(i).date), i});
    }
  }
  // A reversal marks its expense whatever the shown period, but one dated
  // after the reference day has not happened yet.
  QSet<std::int64_t> reversed;
  for (qsizetype i = 0; i < reversals.size(); ++i) {
    const ExpenseReversal& reversal = reversals.at(i);
    // With March as the range and a reference day in May, a March expense reversed in April is
    // still marked, though the reversal's own row is left out.
    if (ledger_.asOf(reversal.date)) reversed.insert(reversal.expenseIndex);
    if (included(reversal.date)) picks.push_back({reversalRow, days_.indexOf(reversal.date), i});
  }

  const auto& labels = snapshot_.ledger().expenseLabels();
  const std::uint32_t laterReversed = fixed(QStringLiteral("Original entry · later reversed"));
  const std::uint32_t confirmed = fixed(QStringLiteral("Confirmed"));
  // Sorting by day is stable, so the order of the picks settles ties. For expenses 0 and 1 and
  // reversal 0 on one day, journal order lists the reversal, then expense 1, then expense 0;
  // otherwise they stay as collected, expenses first.
  rows(picks, Order::newestFirst, 1, [&](const Pick& pick) {
    if (pick.source == expenseRow) {
      const Expense& expense = expenses.at(pick.index);
      // The list position serves as the row id, the label key and the value matched against a
      // reversal's expenseIndex, so all three depend on the expenses keeping their places.
      const RowIds ids{owned(QStringLiteral("expense-") + QString::number(pick.index))};
      if (!idsKept(ids)) return;
      add({day(pick.day), money(expense.amountMinor),
           text(labels.valueOr(QString::number(pick.index), QStringLiteral("Legacy operating expense"))),
           reversed.contains(pick.index) ? laterReversed : confirmed},
          ids, {expense.amountMinor});
      return;
    }
    const ExpenseReversal& reversal = reversals.at(pick.index);
    const RowIds ids{owned(QStringLiteral("reversal:") + reversal.id)};
    if (!idsKept(ids)) return;
    // A reversal of 500 enters as -500. Positions count from 0 but the text counts from 1, so
    // expenseIndex 0 reads "expense 1"; adding in 128 bits keeps the largest index from
    // overflowing.
    add({day(pick.day), money(negated(reversal.amountMinor)), shown(reversal.reason),
         text(QStringLiteral("Reversal of expense ") + int128ToString(static_cast<Int128>(reversal.expenseIndex) + 1))},
        ids, {negated(reversal.amountMinor)});
  });
}

// The day of -1 is no valid day index, so these picks suit only Order::asListed and rows that show
// no date.
std::vector<RecordViewBuilder::Pick> RecordViewBuilder::everyEntry(qsizetype size) {
  std::vector<Pick> picks(static_cast<std::size_t>(size));
  for (qsizetype i = 0; i < size; ++i) picks[static_cast<std::size_t>(i)] = {0, -1, i};
  return picks;
}

template <typename BalanceOf>
void RecordViewBuilder::partyRows(const QList<Party>& parties, BalanceOf balanceOf,
                                  std::optional<std::int64_t> unattributed) {
  auto picks = everyEntry(parties.size());
  // Source 1 marks the extra row, which comes last because the picks keep their order; its index
  // is not read.
  if (unattributed) picks.push_back({1, -1, 0});
  // Read only by the row picked when there is an amount.
  const std::int64_t withoutParty = unattributed.value_or(0);
  rows(picks, Order::asListed, 0, [&](const Pick& pick) {
    if (pick.source == 1) {
      const RowIds ids{owned(QStringLiteral("payables-without-supplier"))};
      if (!idsKept(ids)) return;
      add({text(QStringLiteral("No supplier recorded")), text(QString()), money(withoutParty)}, ids, {withoutParty});
      return;
    }
    const Party& party = parties.at(pick.index);
    // The party list is made for this view: its texts are kept by the table.
    const RowIds ids{owned(party.id)};
    if (!idsKept(ids)) return;
    const std::int64_t balance = balanceOf(party);
    add({text(party.name), text(party.phone), money(balance)}, ids, {balance});
  });
}

void RecordViewBuilder::customerBalances() {
  // The ledger's per-snapshot balances sum each sale once under its customer.
  const QHash<QString, std::int64_t>& owed = ledger_.customerBalances();
  partyRows(
      ledger_.parties(PartyKind::customer), [&](const Party& party) { return owed.value(party.id, 0); }, std::nullopt);
}

// Only a positive amount without a supplier gets its own row: 500 adds one, while 0 or a negative
// amount adds none.
void RecordViewBuilder::supplierPayables() {
  const auto balances = ledger_.supplierBalances();
  const std::int64_t unattributed = balances.withoutSupplier;
  partyRows(
      ledger_.parties(PartyKind::supplier), [&](const Party& party) { return balances.bySupplier.value(party.id, 0); },
      unattributed > 0 ? std::optional<std::int64_t>(unattributed) : std::nullopt);
}

void RecordViewBuilder::supplierPayments() {
  const auto& payments = snapshot_.ledger().payments();
  std::vector<Pick> picks;
  for (qsizetype i = 0; i < payments.size(); ++i) {
    const LedgerPayment& payment = payments.at(i);
    if (payment.kind == PartyKind::supplier && included(payment.date)) {
      picks.push_back({0, days_.indexOf(payment.date), i});
    }
  }
  const auto& suppliers = snapshot_.suppliers();
  const auto& purchases = snapshot_.purchases();
  const auto suppliersById = firstById(suppliers, [](const DemoSupplier& s) -> const QString& { return s.id; });
  const auto purchasesById = firstById(purchases, [](const Purchase& p) -> const QString& { return p.id; });
  const std::uint32_t noSupplier = fixed(QStringLiteral("No supplier"));
  KeyedTexts<QString> supplierNames;
  // Payments keep their list order, so the day index serves only for the date text here.
  rows(picks, Order::asListed, 1, [&](const Pick& pick) {
    const LedgerPayment& payment = payments.at(pick.index);
    const RowIds ids{&payment.id, nullptr, nullptr, nullptr, &payment.invoiceId};
    if (!idsKept(ids)) return;
    std::uint32_t supplier = noSupplier;
    if (payment.partyId) {
      // The name is looked up once per party id and its text shared by later payments; an id with
      // no supplier record is shown itself.
      supplier = supplierNames(table_, *payment.partyId, [&] {
        const auto found = suppliersById.constFind(*payment.partyId);
        return found != suppliersById.cend() ? suppliers.at(*found).name : *payment.partyId;
      });
    }
    const auto purchase = purchasesById.constFind(payment.invoiceId);
    add({day(pick.day), supplier,
         shown(purchase != purchasesById.cend() ? purchases.at(*purchase).invoice : payment.invoiceId),
         money(payment.amountMinor)},
        ids, {payment.amountMinor});
  });
}

}  // namespace carvelo
