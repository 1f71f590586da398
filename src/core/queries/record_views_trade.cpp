/*
 * Builds the sales, purchases and returns tables from the snapshot and its ledger. Sales and
 * purchases each merge two lists, the documents themselves and the returns of the matching party
 * kind, by giving every pick a source tag that the row callback branches on. A return appears
 * there as a negative credit that points back to its document, while the returns table lists both
 * kinds with their amounts as stored. Id indexes for finding the document are built only when the
 * first kept return needs one.
 */
#include "core/queries/record_view_builder.h"

#include <QHash>
#include <optional>
#include <vector>

#include "core/queries/ledger_view.h"

namespace carvelo {

void RecordViewBuilder::sales() {
  enum Source { saleRow, returnRow };
  const auto& sales = snapshot_.sales();
  const auto& returns = snapshot_.ledger().returns();
  std::vector<Pick> picks;
  picks.reserve(static_cast<std::size_t>(sales.size()));
  for (qsizetype i = 0; i < sales.size(); ++i) {
    if (const auto day = shownDay(sales.at(i).date)) picks.push_back({saleRow, *day, i});
  }
  for (qsizetype i = 0; i < returns.size(); ++i) {
    const LedgerReturn& ret = returns.at(i);
    if (ret.kind == PartyKind::customer && included(ret.date)) {
      picks.push_back({returnRow, days_.indexOf(ret.date), i});
    }
  }

  orderByIssue(picks, [&](const Pick& pick) {
    // Returns carry no issue number of their own here; only sales supply one.
    return pick.source == saleRow ? issueOrderOf(sales.at(pick.index)) : std::nullopt;
  });

  const auto returnTotals = saleReturnTotals(snapshot_.ledger());
  const std::uint32_t applied = fixed(QStringLiteral("Applied to original invoice"));
  const std::uint32_t notRecorded = fixed(QStringLiteral("Not recorded"));
  rows(picks, Order::newestFirst, 0, [&](const Pick& pick) {
    if (pick.source == saleRow) {
      const Sale& sale = sales.at(pick.index);
      const RowIds ids{&sale.id, nullptr, nullptr, nullptr, &sale.id};
      if (!idsKept(ids)) return;
      // A sale without returns gets default totals, and with no returns at all the hash lookup is
      // skipped. The balance takes these totals into account, so it is not just total minus paid.
      const auto totals = returnTotals.isEmpty() ? SaleReturnTotals{} : returnTotals.value(sale.id);
      add({day(pick.day), invoiceOf(sale), shown(sale.customer), money(sale.totalMinor), money(sale.paidMinor),
           money(saleBalanceWith(sale, totals))},
          ids, {sale.totalMinor});
      return;
    }
    const LedgerReturn& ret = returns.at(pick.index);
    // The prefix keeps a return's row id apart from a sale's: return 7 becomes return:7 and cannot
    // be mistaken for sale 7.
    RowIds ids{owned(QStringLiteral("return:") + ret.id), &ret.medicineId, &ret.batchId, nullptr, nullptr};
    if (!idsKept(ids)) return;
    // Kept in a member, so later return rows reuse the index. It maps an id to a position in the
    // sales list.
    if (!salesById_) salesById_ = firstById(sales, [](const Sale& s) -> const QString& { return s.id; });
    const auto found = salesById_->constFind(ret.invoiceId);
    const Sale* sale = found != salesById_->cend() ? &sales.at(*found) : nullptr;
    // Linking the row to its sale needs a sale that was found. Otherwise the slot stays null, the
    // stored invoice id is shown and the customer reads "Not recorded".
    if (sale) ids[RecordTable::reference] = &sale->id;
    // Amounts are turned negative in the cells and in the row's figure: a return of 1200 beside a
    // sale of 5000 enters as -1200, which leaves 3800 when the two are added.
    add({day(pick.day), text(QStringLiteral("Return credit · ") + (sale ? sale->displayInvoice() : ret.invoiceId)),
         sale ? shown(sale->customer) : notRecorded, money(negated(ret.amountMinor)), money(negated(ret.cashMinor)),
         applied},
        ids, {negated(ret.amountMinor)});
  });
}

void RecordViewBuilder::purchases() {
  enum Source { purchaseRow, returnRow };
  const auto& purchases = snapshot_.purchases();
  const auto& returns = snapshot_.ledger().returns();
  std::vector<Pick> picks;
  picks.reserve(static_cast<std::size_t>(purchases.size()));
  for (qsizetype i = 0; i < purchases.size(); ++i) {
    if (const auto day = shownDay(purchases.at(i).date)) picks.push_back({purchaseRow, *day, i});
  }
  for (qsizetype i = 0; i < returns.size(); ++i) {
    const LedgerReturn& ret = returns.at(i);
    if (ret.kind == PartyKind::supplier && included(ret.date)) {
      picks.push_back({returnRow, days_.indexOf(ret.date), i});
    }
  }

  // Lives only for this call, unlike the sales index; it stays unset when no supplier return
  // passes the filter.
  std::optional<QHash<QString, qsizetype>> purchasesById;
  rows(picks, Order::newestFirst, 1, [&](const Pick& pick) {
    if (pick.source == purchaseRow) {
      const Purchase& purchase = purchases.at(pick.index);
      const RowIds ids{&purchase.id, nullptr, nullptr, nullptr, &purchase.id};
      if (!idsKept(ids)) return;
      add({day(pick.day), shown(purchase.invoice), money(purchase.totalMinor)}, ids, {purchase.totalMinor});
      return;
    }
    const LedgerReturn& ret = returns.at(pick.index);
    RowIds ids{owned(QStringLiteral("return:") + ret.id), &ret.medicineId, &ret.batchId, nullptr, nullptr};
    if (!idsKept(ids)) return;
    if (!purchasesById) {
      purchasesById = firstById(purchases, [](const Purchase& p) -> const QString& { return p.id; });
    }
    const auto found = purchasesById->constFind(ret.invoiceId);
    const Purchase* purchase = found != purchasesById->cend() ? &purchases.at(*found) : nullptr;
    // Set after the id filter has run, so the filter judges the return by its own row, medicine
    // and batch ids.
    if (purchase) ids[RecordTable::reference] = &purchase->id;
    add({day(pick.day), text(QStringLiteral("Return credit · ") + (purchase ? purchase->invoice : ret.invoiceId)),
         money(negated(ret.amountMinor))},
        ids, {negated(ret.amountMinor)});
  });
}

void RecordViewBuilder::returns() {
  const auto& returns = snapshot_.ledger().returns();
  std::vector<Pick> picks;
  for (qsizetype i = 0; i < returns.size(); ++i) {
    if (included(returns.at(i).date)) picks.push_back({0, days_.indexOf(returns.at(i).date), i});
  }
  const std::uint32_t salesReturn = fixed(QStringLiteral("Sales return"));
  const std::uint32_t purchaseReturn = fixed(QStringLiteral("Purchase return"));
  // Rows keep the order of the ledger's list instead of being sorted by day.
  rows(picks, Order::asListed, 0, [&](const Pick& pick) {
    const LedgerReturn& ret = returns.at(pick.index);
    // The table holds nothing but returns, so the plain return id serves as the row id without a
    // prefix.
    const RowIds ids{&ret.id, &ret.medicineId, &ret.batchId, nullptr, nullptr};
    if (!idsKept(ids)) return;
    add({day(pick.day), ret.kind == PartyKind::customer ? salesReturn : purchaseReturn, medicine(ret.medicineId).text,
         number(ret.quantity), money(ret.amountMinor), money(ret.cashMinor)},
        ids, {ret.amountMinor, ret.cashMinor});
  });
}

}  // namespace carvelo
