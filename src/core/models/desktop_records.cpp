/*
 * Turns a snapshot into the table of one record view: rows of display texts with raw amounts
 * beside them, column heads, totals and CSV text. The DesktopRecords constructor checks the
 * snapshot, takes the heads and hands the rest to a ViewBuilder that lives only for that call. The
 * builder picks records, sorts the picks by day where the view asks for it, then makes and
 * searches one row at a time. Its lookup tables and text caches are shared by these steps.
 * Summaries are added up from the raw amounts, not from the texts.
 */
#include "core/models/desktop_records.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <vector>

#include "core/formatting/money.h"
#include "core/models/errors.h"
#include "core/models/ledger_view.h"
#include "core/models/medicine_details.h"
#include "core/models/wide_int.h"

namespace carvelo {
namespace {

// The position in this table is the numeric value of the view, used in both directions by toName
// and recordViewFromName, so the names must stand in the order of the enum. The amount names below
// follow the same rule.
constexpr std::array<const char*, 10> kViewNames{"stock",
                                                 "alerts",
                                                 "transactions",
                                                 "sales",
                                                 "purchases",
                                                 "expenses",
                                                 "customerBalances",
                                                 "supplierPayables",
                                                 "supplierPayments",
                                                 "returns"};
constexpr std::array<const char*, 6> kAmountNames{"money",    "refund",   "change",
                                                  "physical", "sellable", "expired"};

// Credits are shown negative; the smallest 64-bit value has no negation.
std::int64_t negated(std::int64_t value) {
  return value == std::numeric_limits<std::int64_t>::min()
             ? std::numeric_limits<std::int64_t>::max()
             : -value;
}

// Unicode white space, including the zero-width no-break space that some
// editors leave at the start of a pasted text.
bool isBlank(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

bool isAscii(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x80) return false;
  }
  return true;
}

char16_t lowerAscii(QChar c) {
  const char16_t u = c.unicode();
  // Only A to Z change; anything else is returned as it is.
  return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + (u'a' - u'A')) : u;
}

// Whether the lower-cased text contains the lower-case ASCII needle, read
// in one pass; none once the text turns out to hold a character beyond
// ASCII before a match (such a text is lower-cased whole instead).
std::optional<bool> containsLowerAscii(QStringView text, QStringView needle) {
  // The last position where the needle can still start, negative when the text is shorter than the
  // needle. The loop runs past it all the same, because a later character beyond ASCII has to send
  // the text to the full lower-casing.
  const qsizetype last = text.size() - needle.size();
  const char16_t first = needle.front().unicode();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 0x80) return std::nullopt;
    if (i > last || lowerAscii(QChar(c)) != first) continue;
    // The characters compared here are not tested for being ASCII. One beyond ASCII cannot equal a
    // needle character, so the attempt fails and the outer loop reaches that character and gives
    // up with nullopt.
    qsizetype j = 1;
    while (j < needle.size() && lowerAscii(text[i + j]) == needle[j].unicode()) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

QString trimmedText(const QString& text) {
  // A text of blanks only ends with start equal to end and gives an empty string. Blanks between
  // words stay.
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isBlank(text.at(start))) ++start;
  while (end > start && isBlank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

// The record date texts of a view, one per calendar day: large views share
// a few hundred distinct days, and the rows sort by these texts.
class DayTexts {
 public:
  int indexOf(const DateTime& date) {
    // An index handed out stays valid for the life of the object, because texts are only appended.
    // The first date seen on a day fixes the text for that day, so the time of day plays no part
    // in the order of rows.
    const std::int64_t day = date.dayNumber();
    const auto found = byDay_.constFind(day);
    if (found != byDay_.cend()) return *found;
    const int index = static_cast<int>(texts_.size());
    texts_.append(recordDate(date));
    byDay_.insert(day, index);
    return index;
  }

  // The reference points into the list, which a later indexOf may grow and move, so callers finish
  // their indexOf calls before they hold a text.
  const QString& text(int index) const { return texts_.at(index); }

  // The position of each text in ascending text order.
  std::vector<int> ranks() const {
    // order lists the text indices in sorted order and rank is its inverse: for the texts c, a, b,
    // order becomes 1, 2, 0 and rank becomes 2, 0, 1. A day added after this call has no entry in
    // the result.
    std::vector<int> order(texts_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return texts_.at(a) < texts_.at(b); });
    std::vector<int> rank(texts_.size());
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<int>(r);
    return rank;
  }

 private:
  QHash<std::int64_t, int> byDay_;
  QList<QString> texts_;
};

// Money texts of a view. Amounts repeat a lot (a sale paid in full shows its
// total twice, most balances are nil), so each distinct amount is formatted once.
class MoneyTexts {
 public:
  // Returned by value, because a second amount in the same cellsOf call may insert into the table
  // and move its entries.
  QString operator()(std::int64_t amountMinor) {
    auto found = texts_.find(amountMinor);
    if (found == texts_.end()) found = texts_.insert(amountMinor, formatMoney(amountMinor));
    return *found;
  }

 private:
  QHash<std::int64_t, QString> texts_;
};

// A row's cells, each text copied or moved in once (a braced list would
// copy every text twice).
template <typename... Texts>
QStringList cellsOf(Texts&&... texts) {
  QStringList cells;
  cells.reserve(sizeof...(texts));
  (cells.emplace_back(std::forward<Texts>(texts)), ...);
  return cells;
}

// First entry wins, as a front-to-back search of the list would find it.
template <typename List, typename Key>
QHash<QString, const typename List::value_type*> firstById(const List& list, Key key) {
  // The pointers refer to the list's own elements, so the list must outlive the index and stay
  // unchanged. The lists passed here belong to the snapshot.
  QHash<QString, const typename List::value_type*> index;
  index.reserve(list.size());
  for (const auto& item : list) {
    const QString& id = key(item);
    // QHash::insert would replace the earlier value, so this test is what keeps the first of two
    // equal ids.
    if (!index.contains(id)) index.insert(id, &item);
  }
  return index;
}

// Builds the rows of one view in three steps: pick the records the view
// takes (with the day each sorts under), order them, then make the rows in
// that order, dropping those the filters reject before their texts exist.
class ViewBuilder {
 public:
  // Snapshot and options are held by reference and must outlive the builder. The search text is
  // trimmed and lower-cased here once for all rows.
  ViewBuilder(const DashboardSnapshot& snapshot, const DesktopRecordsOptions& options)
      : snapshot_(snapshot),
        options_(options),
        ledger_(snapshot),
        search_(options.search) {}

  QList<DesktopRecord> build(RecordView view) {
    // Stock and alerts share a method because they differ only in which batches are picked. The
    // stock and balance views do not read the date range; the other views pass their dates through
    // included().
    switch (view) {
      case RecordView::stock:
        return stock(false);
      case RecordView::alerts:
        return stock(true);
      case RecordView::transactions:
        return transactions();
      case RecordView::sales:
        return sales();
      case RecordView::purchases:
        return purchases();
      case RecordView::expenses:
        return expenses();
      case RecordView::customerBalances:
        return customerBalances();
      case RecordView::supplierPayables:
        return supplierPayables();
      case RecordView::supplierPayments:
        return supplierPayments();
      case RecordView::returns:
        return returns();
    }
    // Reached only for a value that none of the cases names.
    return {};
  }

 private:
  enum class Order { asListed, oldestFirst, newestFirst };

  // One record a view takes: which list it comes from, its position there
  // and the day whose text it sorts under.
  struct Pick {
    int source;
    int day;
    qsizetype index;
  };

  // With a range, the range decides; either way nothing dated after the
  // reference day is shown, so a clock that moved back hides, never fails.
  bool included(const DateTime& date) const {
    if (options_.range && !options_.range->contains(date)) return false;
    return ledger_.asOf(date);
  }

  const QString& medicineName(const QString& medicineId) {
    // The table is built on the first lookup, so a view without medicine names does not pay for
    // it, and the first of two medicines with one id wins. It does not change afterwards, so
    // returned references stay good. For an unknown id the argument itself is returned, so callers
    // must pass a string that outlives the result, as the record members used here do.
    if (!medicines_) {
      medicines_.emplace();
      medicines_->reserve(snapshot_.medicines().size());
      for (const auto& medicine : snapshot_.medicines()) {
        if (!medicines_->contains(medicine.id)) medicines_->insert(medicine.id, medicine.name);
      }
    }
    const auto found = medicines_->constFind(medicineId);
    return found != medicines_->cend() ? *found : medicineId;
  }

  const QString& batchNumber(const QString& batchId) {
    // Built and read the same way as the medicine table, with the batch id as the fallback text.
    if (!batchNumbers_) {
      batchNumbers_.emplace();
      batchNumbers_->reserve(snapshot_.batches().size());
      for (const auto& batch : snapshot_.batches()) {
        if (!batchNumbers_->contains(batch.id)) batchNumbers_->insert(batch.id, batch.batchNumber);
      }
    }
    const auto found = batchNumbers_->constFind(batchId);
    return found != batchNumbers_->cend() ? *found : batchId;
  }

  // The medicine and batch filters; a row without the id never matches.
  bool idsKept(const DesktopRecord& row) const {
    // Rows for sales, purchases, expenses, reversals, parties and supplier payments are made
    // without either id, so setting one of these filters drops them all. With both filters set a
    // row has to pass both.
    if (options_.medicineId && row.medicineId != options_.medicineId) return false;
    if (options_.batchId && row.batchId != options_.batchId) return false;
    return true;
  }

  // Orders the picks by their day texts (a stable counting sort over the
  // ranks of the few distinct days) and makes the rows. `make` fills a row
  // and returns false when its ids fail the filters.
  template <typename Make>
  QList<DesktopRecord> rows(std::vector<Pick>& picks, Order order, Make make) {
    // Skipping this block for asListed is more than a saving: everyEntry gives its picks the day
    // -1, which would index outside rank.
    if (order != Order::asListed && !picks.empty()) {
      // Taken after the picking is complete, so each picked day has a rank. Days that make adds
      // later, such as a manufacturing date, are not looked up here.
      const std::vector<int> rank = days_.ranks();
      const std::size_t buckets = rank.size();
      // Newest first counts the buckets from the far end: of three days, the one with rank 2 goes
      // to bucket 3 - 1 - 2 = 0. Only the days are turned round; records of one day keep the order
      // they were picked in.
      const auto bucketOf = [&](const Pick& pick) {
        const auto r = static_cast<std::size_t>(rank[static_cast<std::size_t>(pick.day)]);
        return order == Order::oldestFirst ? r : buckets - 1 - r;
      };
      // Counts are stored one slot ahead, so that the running sum leaves in start[b] the first
      // position of bucket b. Picks in buckets 1, 0, 1 give 0, 1, 2 and then 0, 1, 3.
      std::vector<std::size_t> start(buckets + 1, 0);
      for (const Pick& pick : picks) ++start[bucketOf(pick) + 1];
      for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
      std::vector<Pick> sorted(picks.size());
      // The start of a bucket moves on as it fills, so those three picks land in positions 1, 0
      // and 2. Reading them front to back is what makes the sort stable.
      for (const Pick& pick : picks) sorted[start[bucketOf(pick)]++] = pick;
      picks.swap(sorted);
    }
    QList<DesktopRecord> result;
    // Unfiltered, every pick becomes a row; filtered, the list grows as needed
    // instead of keeping room for rows that were dropped.
    if (search_.isEmpty() && !options_.medicineId && !options_.batchId) {
      result.reserve(static_cast<qsizetype>(picks.size()));
    }
    for (const Pick& pick : picks) {
      DesktopRecord row;
      // The order of the two tests matters: matches reads the cells, which are still empty when
      // make returns false.
      if (make(pick, row) && search_.matches(row)) result.append(std::move(row));
    }
    return result;
  }

  QList<DesktopRecord> stock(bool alertsOnly) {
    // Taken once from the reference date, so that picking, status and remaining days of all
    // batches agree.
    const DateTime day = inventoryDay(snapshot_.referenceDate());
    const auto& batches = snapshot_.batches();
    std::vector<Pick> picks;
    picks.reserve(static_cast<std::size_t>(batches.size()));
    for (qsizetype i = 0; i < batches.size(); ++i) {
      const MedicineBatch& batch = batches.at(i);
      if (alertsOnly) {
        // An alert needs units on hand, so an expired batch with none left is not listed. Of the
        // rest, a batch is taken when its remaining days are negative or it is near expiry;
        // includeAllStocked takes the others as well.
        if (batch.quantity == 0) continue;
        const BatchLifecycle lifecycle(batch, day);
        if (!options_.includeAllStocked && lifecycle.remainingDays() >= 0 &&
            !lifecycle.nearExpiry()) {
          continue;
        }
      }
      picks.push_back({0, days_.indexOf(batch.expiresAt), i});
    }

    // The units the ledger expects in each batch: opening balances plus the signed quantities of
    // confirmed movements, gathered in one pass over each list instead of one per batch. Movements
    // with another status are left out.
    QHash<QString, Int128> ledgerUnits;
    ledgerUnits.reserve(batches.size());
    for (const auto& opening : snapshot_.openingBalances()) {
      ledgerUnits[opening.batchId] += opening.quantity;
    }
    for (const auto& movement : snapshot_.stockMovements()) {
      if (movement.status == ConfirmationStatus::confirmed) {
        ledgerUnits[movement.batchId] += movement.quantity;
      }
    }

    return rows(picks, Order::oldestFirst, [&](const Pick& pick, DesktopRecord& row) {
      const MedicineBatch& batch = batches.at(pick.index);
      row.id = batch.id;
      row.medicineId = batch.medicineId;
      row.batchId = batch.id;
      // The ids are set first and tested before anything else, so a batch that a filter drops
      // costs no status or text work. The other row makers keep the same order.
      if (!idsKept(row)) return false;

      const BatchLifecycle lifecycle(batch, day);
      const std::int64_t remaining = lifecycle.remainingDays();
      const bool expired = remaining < 0;
      // An expired batch keeps its physical count, but none of it can be sold: 5 units past expiry
      // give physical 5, sellable 0 and expired 5, while the same units in date give 5, 5 and 0.
      const std::int64_t physical = batch.quantity;
      const std::int64_t sellable = (batch.quantity < 1 || expired) ? 0 : batch.quantity;
      const std::int64_t expiredUnits = expired ? batch.quantity : 0;

      QString status;
      // The remaining days are negative after expiry, hence the change of sign: -3 reads as 3 days
      // ago.
      switch (batchInventoryStatus(batch, day)) {
        case InventoryStatus::outOfStock:
          status = QStringLiteral("Out of stock");
          break;
        case InventoryStatus::expired:
          status = QStringLiteral("Expired (%1 days ago)").arg(-remaining);
          break;
        case InventoryStatus::expiringSoon:
          status = QStringLiteral("Expiring soon (%1 days)").arg(remaining);
          break;
        case InventoryStatus::inStock:
          status = QStringLiteral("Healthy");
          break;
        case InventoryStatus::lowStock:
          status = QStringLiteral("Low stock");
          break;
      }
      // An opening balance of 100 with confirmed movements of -30 gives 70, which reads Reconciled
      // beside a batch quantity of 70 and MISMATCH beside 69. A batch without ledger entries
      // counts as 0.
      const Int128 units = ledgerUnits.value(batch.id);
      // This lookup may append to the day texts, so it is made before cellsOf takes references
      // into them.
      const int madeDay = days_.indexOf(batch.manufacturedAt);
      row.cells = cellsOf(
          batch.medicineName + QStringLiteral(" / ") + batch.batchNumber, days_.text(madeDay),
          days_.text(pick.day), QString::number(physical), QString::number(sellable), status,
          QString::number(remaining),
          int128ToString(units) + (units == batch.quantity ? QStringLiteral(" · Reconciled")
                                                           : QStringLiteral(" · MISMATCH")));
      // The raw numbers travel with the texts, so that summariesOf can add them without parsing.
      row.amounts = {{AmountKey::physical, physical},
                     {AmountKey::sellable, sellable},
                     {AmountKey::expired, expiredUnits}};
      return true;
    });
  }

  QList<DesktopRecord> transactions() {
    // Rows come from three lists, and the source tells the row maker which of them the index of a
    // pick points into.
    enum Source { movementRow, saleLineRow, purchaseLineRow };
    const auto& movements = snapshot_.stockMovements();
    const auto& saleLines = snapshot_.saleLines();
    const auto& purchaseLines = snapshot_.purchaseLines();

    // Lines left unconfirmed are few; only those need the movements' line ids.
    QSet<QString> unconfirmedLines;
    const auto collectUnconfirmed = [&](const auto& lines) {
      for (const TransactionLine& line : lines) {
        if (line.status != ConfirmationStatus::confirmed) unconfirmedLines.insert(line.id);
      }
    };
    collectUnconfirmed(saleLines);
    collectUnconfirmed(purchaseLines);

    std::vector<Pick> picks;
    picks.reserve(static_cast<std::size_t>(movements.size()));
    QSet<QString> postedLines;
    for (qsizetype i = 0; i < movements.size(); ++i) {
      const StockMovement& movement = movements.at(i);
      // Noted before the date test: a line whose movement lies outside the shown period still
      // counts as posted and must not come back as a row marked not posted.
      if (movement.lineId && !unconfirmedLines.isEmpty() &&
          unconfirmedLines.contains(*movement.lineId)) {
        postedLines.insert(*movement.lineId);
      }
      if (included(movement.date)) picks.push_back({movementRow, days_.indexOf(movement.date), i});
    }
    const auto pickUnposted = [&](const auto& lines, Source source) {
      for (qsizetype i = 0; i < lines.size(); ++i) {
        const TransactionLine& line = lines.at(i);
        // Confirmed lines get no row of their own; their stock effect is shown through movements.
        if (line.status == ConfirmationStatus::confirmed || !included(line.date)) continue;
        if (postedLines.contains(line.id)) continue;
        picks.push_back({source, days_.indexOf(line.date), i});
      }
    };
    // Movements were picked first, then come sale lines and purchase lines, and the stable sort
    // keeps that order within a day.
    pickUnposted(saleLines, saleLineRow);
    pickUnposted(purchaseLines, purchaseLineRow);

    const QString confirmed = QStringLiteral("Confirmed");
    // This array and the next are indexed by the numeric value of their enum, so the entries must
    // stand in enum order.
    const std::array<QString, 3> kinds{toName(MovementKind::purchase), toName(MovementKind::sale),
                                       toName(MovementKind::adjustment)};
    const std::array<QString, 3> excluded{
        toName(ConfirmationStatus::confirmed) + QStringLiteral(" (excluded)"),
        toName(ConfirmationStatus::pending) + QStringLiteral(" (excluded)"),
        toName(ConfirmationStatus::rejected) + QStringLiteral(" (excluded)")};
    const QString notPosted = QStringLiteral("0 (not posted)");
    const QString saleRecord = QStringLiteral("Sale record");
    const QString purchaseRecord = QStringLiteral("Purchase record");
    // Changes repeat (a unit or two sold at a time): each text is made once.
    QHash<std::int64_t, QString> changeTexts;
    // A rise carries a plus sign: 3 reads +3, while -2 and 0 stay as they are.
    const auto changeText = [&changeTexts](std::int64_t quantity) -> QString {
      auto found = changeTexts.find(quantity);
      if (found == changeTexts.end()) {
        found = changeTexts.insert(quantity, quantity > 0 ? QStringLiteral("+") + QString::number(quantity)
                                                         : QString::number(quantity));
      }
      return *found;
    };

    return rows(picks, Order::newestFirst, [&](const Pick& pick, DesktopRecord& row) {
      if (pick.source == movementRow) {
        const StockMovement& movement = movements.at(pick.index);
        row.id = movement.id;
        row.medicineId = movement.medicineId;
        row.batchId = movement.batchId;
        row.lineId = movement.lineId;
        if (!idsKept(row)) return false;
        const bool isConfirmed = movement.status == ConfirmationStatus::confirmed;
        row.cells =
            cellsOf(days_.text(pick.day), movement.reference, medicineName(movement.medicineId),
                    batchNumber(movement.batchId), kinds[static_cast<std::size_t>(movement.kind)],
                    changeText(movement.quantity),
                    isConfirmed ? confirmed : excluded[static_cast<std::size_t>(movement.status)]);
        // An unconfirmed movement still shows its quantity as text, but its amount is 0. A pending
        // -5 is thus visible in the table without altering the total of confirmed changes.
        row.amounts = {{AmountKey::change, isConfirmed ? movement.quantity : 0}};
        return true;
      }
      // The cast gives both branches the common base type, since the two lists hold different line
      // types. The result refers to the line in the snapshot and is not a copy.
      const TransactionLine& line =
          pick.source == saleLineRow ? static_cast<const TransactionLine&>(saleLines.at(pick.index))
                                     : purchaseLines.at(pick.index);
      // The prefix keeps these row ids apart from the movement ids in the same view.
      row.id = QStringLiteral("unposted:") + line.id;
      row.medicineId = line.medicineId;
      row.batchId = line.batchId;
      row.lineId = line.id;
      if (!idsKept(row)) return false;
      row.cells = cellsOf(days_.text(pick.day), line.reference, medicineName(line.medicineId),
                          batchNumber(line.batchId),
                          pick.source == saleLineRow ? saleRecord : purchaseRecord, notPosted,
                          excluded[static_cast<std::size_t>(line.status)]);
      row.amounts = {{AmountKey::change, 0}};
      return true;
    });
  }

  QList<DesktopRecord> sales() {
    // Customer returns are listed among the sales as negative entries, so a sale of 1000 and a
    // return of 300 total 700. A return is picked by its own date and can therefore appear in a
    // period that does not hold its sale.
    enum Source { saleRow, returnRow };
    const auto& sales = snapshot_.sales();
    const auto& returns = snapshot_.ledger().returns();
    std::vector<Pick> picks;
    picks.reserve(static_cast<std::size_t>(sales.size()));
    for (qsizetype i = 0; i < sales.size(); ++i) {
      if (included(sales.at(i).date))
        picks.push_back({saleRow, days_.indexOf(sales.at(i).date), i});
    }
    for (qsizetype i = 0; i < returns.size(); ++i) {
      const LedgerReturn& ret = returns.at(i);
      if (ret.kind == PartyKind::customer && included(ret.date)) {
        picks.push_back({returnRow, days_.indexOf(ret.date), i});
      }
    }

    // Worked out once for all rows, and from the whole ledger rather than the picked period, so
    // the outstanding column does not change with the date range.
    const auto returnTotals = saleReturnTotals(snapshot_.ledger());
    std::optional<QHash<QString, const Sale*>> salesById;
    return rows(picks, Order::newestFirst, [&](const Pick& pick, DesktopRecord& row) {
      if (pick.source == saleRow) {
        const Sale& sale = sales.at(pick.index);
        row.id = sale.id;
        row.reference = sale.id;
        if (!idsKept(row)) return false;
        row.cells = cellsOf(days_.text(pick.day), sale.displayInvoice(), sale.customer,
                            money_(sale.totalMinor), money_(sale.paidMinor),
                            money_(saleBalanceWith(sale, returnTotals.value(sale.id))));
        row.amounts = {{AmountKey::money, sale.totalMinor}};
        return true;
      }
      const LedgerReturn& ret = returns.at(pick.index);
      row.id = QStringLiteral("return:") + ret.id;
      row.medicineId = ret.medicineId;
      row.batchId = ret.batchId;
      if (!idsKept(row)) return false;
      // Built at the first return row that passes the filters, so a table without returns never
      // needs it.
      if (!salesById)
        salesById = firstById(sales, [](const Sale& s) -> const QString& { return s.id; });
      // Null when no sale has the id. The row then shows the stored invoice id, gives the customer
      // as Not recorded and leaves the reference unset.
      const Sale* sale = salesById->value(ret.invoiceId);
      if (sale) row.reference = sale->id;
      row.cells = cellsOf(
          days_.text(pick.day),
          QStringLiteral("Return credit · ") + (sale ? sale->displayInvoice() : ret.invoiceId),
          sale ? sale->customer : QStringLiteral("Not recorded"), money_(negated(ret.amountMinor)),
          money_(negated(ret.cashMinor)), QStringLiteral("Applied to original invoice"));
      row.amounts = {{AmountKey::money, negated(ret.amountMinor)}};
      return true;
    });
  }

  QList<DesktopRecord> purchases() {
    // Follows the scheme of sales() for suppliers: returns are negative entries under their own
    // date, and the purchase index is built at first need. There is no balance column, so return
    // totals are not needed.
    enum Source { purchaseRow, returnRow };
    const auto& purchases = snapshot_.purchases();
    const auto& returns = snapshot_.ledger().returns();
    std::vector<Pick> picks;
    picks.reserve(static_cast<std::size_t>(purchases.size()));
    for (qsizetype i = 0; i < purchases.size(); ++i) {
      if (included(purchases.at(i).date)) {
        picks.push_back({purchaseRow, days_.indexOf(purchases.at(i).date), i});
      }
    }
    for (qsizetype i = 0; i < returns.size(); ++i) {
      const LedgerReturn& ret = returns.at(i);
      if (ret.kind == PartyKind::supplier && included(ret.date)) {
        picks.push_back({returnRow, days_.indexOf(ret.date), i});
      }
    }

    std::optional<QHash<QString, const Purchase*>> purchasesById;
    return rows(picks, Order::newestFirst, [&](const Pick& pick, DesktopRecord& row) {
      if (pick.source == purchaseRow) {
        const Purchase& purchase = purchases.at(pick.index);
        row.id = purchase.id;
        row.reference = purchase.id;
        if (!idsKept(row)) return false;
        row.cells = cellsOf(days_.text(pick.day), purchase.invoice, money_(purchase.totalMinor));
        row.amounts = {{AmountKey::money, purchase.totalMinor}};
        return true;
      }
      const LedgerReturn& ret = returns.at(pick.index);
      row.id = QStringLiteral("return:") + ret.id;
      row.medicineId = ret.medicineId;
      row.batchId = ret.batchId;
      if (!idsKept(row)) return false;
      if (!purchasesById) {
        purchasesById =
            firstById(purchases, [](const Purchase& p) -> const QString& { return p.id; });
      }
      const Purchase* purchase = purchasesById->value(ret.invoiceId);
      if (purchase) row.reference = purchase->id;
      row.cells = cellsOf(
          days_.text(pick.day),
          QStringLiteral("Return credit · ") + (purchase ? purchase->invoice : ret.invoiceId),
          money_(negated(ret.amountMinor)));
      row.amounts = {{AmountKey::money, negated(ret.amountMinor)}};
      return true;
    });
  }

  QList<DesktopRecord> expenses() {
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
      if (ledger_.asOf(reversal.date)) reversed.insert(reversal.expenseIndex);
      if (included(reversal.date)) picks.push_back({reversalRow, days_.indexOf(reversal.date), i});
    }

    const auto& labels = snapshot_.ledger().expenseLabels();
    return rows(picks, Order::newestFirst, [&](const Pick& pick, DesktopRecord& row) {
      if (pick.source == expenseRow) {
        // The position in the list identifies an expense: it makes the row id, the key of the
        // label and the expenseIndex of a reversal. An expense that moved within the list would
        // take over the label and reversal of another.
        const Expense& expense = expenses.at(pick.index);
        row.id = QStringLiteral("expense-") + QString::number(pick.index);
        if (!idsKept(row)) return false;
        row.cells = cellsOf(
            days_.text(pick.day), money_(expense.amountMinor),
            labels.valueOr(QString::number(pick.index), QStringLiteral("Legacy operating expense")),
            reversed.contains(pick.index) ? QStringLiteral("Original entry · later reversed")
                                          : QStringLiteral("Confirmed"));
        row.amounts = {{AmountKey::money, expense.amountMinor}};
        return true;
      }
      const ExpenseReversal& reversal = reversals.at(pick.index);
      row.id = QStringLiteral("reversal:") + reversal.id;
      if (!idsKept(row)) return false;
      // expenseIndex counts from 0 and the text from 1, so index 0 reads as expense 1. Widening
      // before the addition keeps the largest 64-bit index from overflowing.
      row.cells =
          cellsOf(days_.text(pick.day), money_(negated(reversal.amountMinor)), reversal.reason,
                  QStringLiteral("Reversal of expense ") +
                      int128ToString(static_cast<Int128>(reversal.expenseIndex) + 1));
      row.amounts = {{AmountKey::money, negated(reversal.amountMinor)}};
      return true;
    });
  }

  // Every entry of a list, in list order.
  static std::vector<Pick> everyEntry(qsizetype size) {
    std::vector<Pick> picks(static_cast<std::size_t>(size));
    // These picks have no day, so they may only be passed to rows() with Order::asListed.
    for (qsizetype i = 0; i < size; ++i) picks[static_cast<std::size_t>(i)] = {0, -1, i};
    return picks;
  }

  QList<DesktopRecord> partyRows(const QList<Party>& parties,
                                 const std::function<std::int64_t(const Party&)>& balanceOf,
                                 std::optional<std::int64_t> unattributed) {
    // Parties keep their list order, and an unattributed amount, when set, adds one last row. That
    // row is marked by source 1 and does not use its index, so the amount is read only where it is
    // known to be set.
    auto picks = everyEntry(parties.size());
    if (unattributed) picks.push_back({1, -1, 0});
    return rows(picks, Order::asListed, [&](const Pick& pick, DesktopRecord& row) {
      if (pick.source == 1) {
        row.id = QStringLiteral("payables-without-supplier");
        if (!idsKept(row)) return false;
        row.cells =
            cellsOf(QStringLiteral("No supplier recorded"), QString(), money_(*unattributed));
        row.amounts = {{AmountKey::money, *unattributed}};
        return true;
      }
      const Party& party = parties.at(pick.index);
      row.id = party.id;
      if (!idsKept(row)) return false;
      // Asked only for parties that pass the id filters.
      const std::int64_t balance = balanceOf(party);
      row.cells = cellsOf(party.name, party.phone, money_(balance));
      row.amounts = {{AmountKey::money, balance}};
      return true;
    });
  }

  QList<DesktopRecord> customerBalances() {
    // LedgerView::balance rescans every sale per customer; here each sale is
    // summed once under its customer id by the same rule.
    const auto returnTotals = saleReturnTotals(snapshot_.ledger());
    QHash<QString, Int128> owed;
    for (const auto& sale : snapshot_.sales()) {
      // Sales dated after the reference day are not owed yet. The rest are summed in 128 bits and
      // limited to the 64-bit range only once per finished customer.
      if (!ledger_.asOf(sale.date)) continue;
      owed[ledger_.customerId(sale)] += saleBalanceWith(sale, returnTotals.value(sale.id));
    }
    // A customer without sales has no entry in owed and reads 0.
    return partyRows(
        ledger_.parties(PartyKind::customer),
        [&](const Party& party) { return saturateToInt64(owed.value(party.id)); }, std::nullopt);
  }

  QList<DesktopRecord> supplierPayables() {
    const auto balances = ledger_.supplierBalances();
    const std::int64_t unattributed = balances.withoutSupplier;
    // A supplier missing from the balances reads 0. The amount without a supplier gets its own row
    // only when it is above 0.
    return partyRows(
        ledger_.parties(PartyKind::supplier),
        [&](const Party& party) { return balances.bySupplier.value(party.id, 0); },
        unattributed > 0 ? std::optional<std::int64_t>(unattributed) : std::nullopt);
  }

  QList<DesktopRecord> supplierPayments() {
    const auto& payments = snapshot_.ledger().payments();
    std::vector<Pick> picks;
    for (qsizetype i = 0; i < payments.size(); ++i) {
      const LedgerPayment& payment = payments.at(i);
      // Ledger order is kept in this view, so the day index serves only to share the date text.
      if (payment.kind == PartyKind::supplier && included(payment.date)) {
        picks.push_back({0, days_.indexOf(payment.date), i});
      }
    }
    const auto suppliers = firstById(snapshot_.suppliers(),
                                     [](const DemoSupplier& s) -> const QString& { return s.id; });
    const auto purchases =
        firstById(snapshot_.purchases(), [](const Purchase& p) -> const QString& { return p.id; });
    return rows(picks, Order::asListed, [&](const Pick& pick, DesktopRecord& row) {
      const LedgerPayment& payment = payments.at(pick.index);
      row.id = payment.id;
      row.reference = payment.invoiceId;
      if (!idsKept(row)) return false;
      QString supplier = QStringLiteral("No supplier");
      // Three cases: no party id reads No supplier, a known id gives the supplier's name, and an
      // unknown id is shown itself.
      if (payment.partyId) {
        const DemoSupplier* entry = suppliers.value(*payment.partyId);
        supplier = entry ? entry->name : *payment.partyId;
      }
      const Purchase* purchase = purchases.value(payment.invoiceId);
      row.cells =
          cellsOf(days_.text(pick.day), supplier, purchase ? purchase->invoice : payment.invoiceId,
                  money_(payment.amountMinor));
      row.amounts = {{AmountKey::money, payment.amountMinor}};
      return true;
    });
  }

  QList<DesktopRecord> returns() {
    const auto& returns = snapshot_.ledger().returns();
    std::vector<Pick> picks;
    for (qsizetype i = 0; i < returns.size(); ++i) {
      // Both kinds of return are listed together, in ledger order.
      if (included(returns.at(i).date)) picks.push_back({0, days_.indexOf(returns.at(i).date), i});
    }
    const QString salesReturn = QStringLiteral("Sales return");
    const QString purchaseReturn = QStringLiteral("Purchase return");
    return rows(picks, Order::asListed, [&](const Pick& pick, DesktopRecord& row) {
      const LedgerReturn& ret = returns.at(pick.index);
      row.id = ret.id;
      row.medicineId = ret.medicineId;
      row.batchId = ret.batchId;
      if (!idsKept(row)) return false;
      row.cells = cellsOf(days_.text(pick.day),
                          ret.kind == PartyKind::customer ? salesReturn : purchaseReturn,
                          medicineName(ret.medicineId), QString::number(ret.quantity),
                          money_(ret.amountMinor), money_(ret.cashMinor));
      // Amounts stay positive here, unlike in the sales and purchases views, where a return lowers
      // the total. The cash is a part of the value, so the two are kept under separate keys: 500
      // with 200 in cash is not 700.
      row.amounts = {{AmountKey::money, ret.amountMinor}, {AmountKey::refund, ret.cashMinor}};
      return true;
    });
  }

  const DashboardSnapshot& snapshot_;
  const DesktopRecordsOptions& options_;
  LedgerView ledger_;
  RecordSearch search_;
  // Picking, sorting and row making all use this one table, so a day index means the same
  // throughout a build.
  DayTexts days_;
  MoneyTexts money_;
  // Unset until the first lookup, which tells a table not yet built from one that is empty.
  std::optional<QHash<QString, QString>> medicines_;
  std::optional<QHash<QString, QString>> batchNumbers_;
};

// A spreadsheet reads a field starting with these as a formula or command.
bool needsFormulaGuard(const QString& cell) {
  if (cell.isEmpty()) return false;
  const QChar first = cell.front();
  // A tab or carriage return in front is enough by itself. Otherwise leading blanks are passed
  // over and the first other character decides: -5 and an indented =1 are guarded, 5-3 is not.
  if (first == QLatin1Char('\t') || first == QLatin1Char('\r')) return true;
  for (const QChar c : cell) {
    if (isBlank(c)) continue;
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
           c == QLatin1Char('@');
  }
  return false;
}

// Writes one field at `out` and returns the position after it; the caller
// sized the text with csvFieldSize.
QChar* writeCsvField(QChar* out, const QString& cell, bool guarded) {
  *out++ = QLatin1Char('"');
  // The apostrophe goes inside the quotes, as the first character of the field's content.
  if (guarded) *out++ = QLatin1Char('\'');
  const QChar* from = cell.constData();
  const QChar* const end = from + cell.size();
  for (;;) {
    // Copies the stretch up to the next quote, writes that quote twice and goes on behind it, so
    // a"b comes out as "a""b". The last stretch ends with the cell, and the loop stops there
    // without doubling anything.
    const QChar* quote = std::find(from, end, QLatin1Char('"'));
    std::copy(from, quote, out);
    out += quote - from;
    if (quote == end) break;
    *out++ = QLatin1Char('"');
    *out++ = QLatin1Char('"');
    from = quote + 1;
  }
  *out++ = QLatin1Char('"');
  return out;
}

qsizetype csvFieldSize(const QString& cell, bool guarded) {
  // Must agree with writeCsvField to the character, since the output is allocated from these
  // sizes. Two stands for the outer quotes and three adds the apostrophe: a"b takes 3 + 1 + 2 = 6.
  return cell.size() + cell.count(QLatin1Char('"')) + (guarded ? 3 : 2);
}

}  // namespace

// needleIsAscii_ is worked out from needle_, so needle_ must be declared first in the class.
RecordSearch::RecordSearch(const QString& text)
    : needle_(trimmedText(text).toLower()), needleIsAscii_(isAscii(needle_)) {}

bool RecordSearch::matches(const DesktopRecord& row) const {
  // A blank search keeps every row. The test also protects containsLowerAscii, which reads the
  // first character of the needle.
  if (needle_.isEmpty()) return true;
  for (const QString& cell : row.cells) {
    // Lower-casing ASCII text only maps A-Z, so plain cells are searched
    // without making a lower-cased copy.
    std::optional<bool> found;
    if (needleIsAscii_) found = containsLowerAscii(cell, needle_);
    // Taken when the needle has a character beyond ASCII or the cell has one ahead of any match.
    // It also finds letters whose lower case is ASCII, such as the Kelvin sign for k.
    if (!found) found = cell.toLower().contains(needle_);
    if (*found) return true;
  }
  return false;
}

QString toName(RecordView view) {
  return QLatin1String(kViewNames[static_cast<std::size_t>(view)]);
}

QString toString(RecordView view) { return QStringLiteral("RecordView.") + toName(view); }

std::optional<RecordView> recordViewFromName(QStringView name) {
  // The comparison is exact and case-sensitive, and an unknown or empty name gives nullopt.
  for (std::size_t i = 0; i < kViewNames.size(); ++i) {
    if (name == QLatin1String(kViewNames[i])) return static_cast<RecordView>(i);
  }
  return std::nullopt;
}

const QList<RecordView>& allRecordViews() {
  static const QList<RecordView> views{RecordView::stock,
                                       RecordView::alerts,
                                       RecordView::transactions,
                                       RecordView::sales,
                                       RecordView::purchases,
                                       RecordView::expenses,
                                       RecordView::customerBalances,
                                       RecordView::supplierPayables,
                                       RecordView::supplierPayments,
                                       RecordView::returns};
  return views;
}

QString toName(AmountKey key) { return QLatin1String(kAmountNames[static_cast<std::size_t>(key)]); }

std::optional<AmountKey> amountKeyFromName(QStringView name) {
  for (std::size_t i = 0; i < kAmountNames.size(); ++i) {
    if (name == QLatin1String(kAmountNames[i])) return static_cast<AmountKey>(i);
  }
  return std::nullopt;
}

RecordAmounts::RecordAmounts(std::initializer_list<std::pair<AmountKey, std::int64_t>> entries) {
  // A key listed twice keeps its last value, since insert overwrites.
  for (const auto& [key, value] : entries) insert(key, value);
}

std::optional<std::int64_t> RecordAmounts::value(AmountKey key) const {
  // Keeps an amount that was never set apart from one stored as 0.
  if (!contains(key)) return std::nullopt;
  return values_[index(key)];
}

std::optional<std::int64_t> RecordAmounts::value(QStringView key) const {
  const auto parsed = amountKeyFromName(key);
  // An unknown name and a known key without an amount give the same empty result.
  if (!parsed) return std::nullopt;
  return value(*parsed);
}

QList<AmountKey> RecordAmounts::keys() const {
  QList<AmountKey> keys;
  // The keys come out in enum order, whatever order they were inserted in.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const auto key = static_cast<AmountKey>(i);
    if (contains(key)) keys.append(key);
  }
  return keys;
}

void RecordAmounts::insert(AmountKey key, std::int64_t value) {
  values_[index(key)] = value;
  present_ |= bit(key);
}

bool operator==(const RecordAmounts& a, const RecordAmounts& b) {
  // Different sets of keys are unequal even when the extra amount is 0. In the loop, slots without
  // a key are passed over, so what they hold does not count.
  if (a.present_ != b.present_) return false;
  for (std::size_t i = 0; i < a.values_.size(); ++i) {
    if (a.contains(static_cast<AmountKey>(i)) && a.values_[i] != b.values_[i]) return false;
  }
  return true;
}

QStringList DesktopRecords::columnsOf(RecordView view) {
  // The heads must match, in number and order, the cells ViewBuilder makes for the view. Alerts
  // share the heads of stock because stock() makes both, and the two balance views share theirs
  // because partyRows() does.
  switch (view) {
    case RecordView::stock:
    case RecordView::alerts:
      return {QStringLiteral("Medicine / batch"),
              QStringLiteral("MFD"),
              QStringLiteral("EXP"),
              QStringLiteral("Physical"),
              QStringLiteral("Sellable"),
              QStringLiteral("Status"),
              QStringLiteral("Days remaining"),
              QStringLiteral("Ledger balance")};
    case RecordView::transactions:
      return {QStringLiteral("Date"),     QStringLiteral("Reference"),
              QStringLiteral("Medicine"), QStringLiteral("Batch"),
              QStringLiteral("Type"),     QStringLiteral("Quantity change"),
              QStringLiteral("Status")};
    case RecordView::sales:
      return {QStringLiteral("Date"),
              QStringLiteral("Invoice / credit"),
              QStringLiteral("Customer"),
              QStringLiteral("Net revenue entry"),
              QStringLiteral("Recorded payments / refund"),
              QStringLiteral("Current outstanding")};
    case RecordView::purchases:
      return {QStringLiteral("Date"), QStringLiteral("Purchase / credit"),
              QStringLiteral("Net purchase entry")};
    case RecordView::expenses:
      return {QStringLiteral("Date"), QStringLiteral("Cash expense / reversal"),
              QStringLiteral("Category / description"), QStringLiteral("Status")};
    case RecordView::customerBalances:
    case RecordView::supplierPayables:
      return {QStringLiteral("Party"), QStringLiteral("Phone"),
              QStringLiteral("Current outstanding")};
    case RecordView::supplierPayments:
      return {QStringLiteral("Date"), QStringLiteral("Supplier"),
              QStringLiteral("Purchase reference"), QStringLiteral("Cash paid")};
    case RecordView::returns:
      return {QStringLiteral("Date"),         QStringLiteral("Type"),
              QStringLiteral("Medicine"),     QStringLiteral("Quantity"),
              QStringLiteral("Return value"), QStringLiteral("Cash component")};
  }
  return {};
}

DesktopRecords::DesktopRecords(SnapshotPtr snapshot, RecordView view, DesktopRecordsOptions options)
    : snapshot_(std::move(snapshot)), view_(view) {
  // Tested before the builder dereferences the pointer; the member initialisers only store it.
  if (!snapshot_) throw ArgumentError(QStringLiteral("Record views need a snapshot."));
  columns_ = columnsOf(view);
  // options is this constructor's own parameter, so it outlives the temporary builder that keeps a
  // reference to it.
  rows_ = ViewBuilder(*snapshot_, options).build(view);
}

QList<RecordSummary> DesktopRecords::summaries(const QList<DesktopRecord>& rows) const {
  // The rows may be any selection from this view. Rows of another view would be added up under the
  // wrong keys, because view_ chooses the totals.
  return summariesOf(rows.size(), [&rows](qsizetype i) -> const DesktopRecord& { return rows.at(i); });
}

QList<RecordSummary> DesktopRecords::summariesAt(const std::vector<qsizetype>& positions) const {
  // Reads the rows in place instead of copying them. Each position must lie within rows_, and one
  // given twice is counted twice.
  return summariesOf(static_cast<qsizetype>(positions.size()), [this, &positions](qsizetype i) -> const DesktopRecord& {
    return rows_.at(positions[static_cast<std::size_t>(i)]);
  });
}

template <typename RowAt>
QList<RecordSummary> DesktopRecords::summariesOf(qsizetype count, RowAt rowAt) const {
  struct Total {
    AmountKey key;
    const char* label;
  };
  QList<Total> totals;
  // Each key named here must be one the rows of that view set: valueOrZero turns a missing amount
  // into 0, so a wrong key would give a total of 0 and no error.
  switch (view_) {
    case RecordView::stock:
    case RecordView::alerts:
      totals = {{AmountKey::physical, "Physical units"},
                {AmountKey::sellable, "Sellable units"},
                {AmountKey::expired, "Expired units"}};
      break;
    case RecordView::transactions:
      totals = {{AmountKey::change, "Confirmed quantity change"}};
      break;
    case RecordView::returns:
      totals = {{AmountKey::money, "Return value"}, {AmountKey::refund, "Cash refund component"}};
      break;
    case RecordView::sales:
      totals = {{AmountKey::money, "Net sales entries"}};
      break;
    case RecordView::purchases:
      totals = {{AmountKey::money, "Net purchase entries"}};
      break;
    case RecordView::expenses:
      totals = {{AmountKey::money, "Net operating expenses"}};
      break;
    case RecordView::customerBalances:
      totals = {{AmountKey::money, "Customer receivables"}};
      break;
    case RecordView::supplierPayables:
      totals = {{AmountKey::money, "Supplier payables"}};
      break;
    case RecordView::supplierPayments:
      totals = {{AmountKey::money, "Cash paid to suppliers"}};
      break;
  }

  QList<RecordSummary> summaries;
  for (const Total& total : totals) {
    QString value;
    // Money totals are formatted from the full list of amounts, while unit counts are added here
    // and shown as plain integers.
    if (total.key == AmountKey::money || total.key == AmountKey::refund) {
      QList<std::int64_t> amounts;
      amounts.reserve(count);
      for (qsizetype i = 0; i < count; ++i) amounts.append(rowAt(i).amounts.valueOrZero(total.key));
      value = formatMoneyTotal(amounts);
    } else {
      Int128 sum = 0;  // 2^64 rows of 64-bit amounts still fit
      for (qsizetype i = 0; i < count; ++i) sum += rowAt(i).amounts.valueOrZero(total.key);
      value = int128ToString(sum);
    }
    summaries.append({QLatin1String(total.label), value});
  }
  return summaries;
}

QString encodeReportCsv(const QList<QStringList>& rows) {
  // Two passes: the exact length first, so a large report is written into
  // one allocation.
  qsizetype size = 0;
  // One decision per field in writing order, so that the second pass uses the same answer the size
  // was based on.
  std::vector<bool> guarded;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    const QStringList& row = rows.at(r);
    // Two for the line break between rows, then one for each comma. The rows a, b and c alone need
    // 1 + 3 + 3 and 2 + 3, so 12 characters, with no break after the last row.
    if (r > 0) size += 2;
    if (!row.isEmpty()) size += row.size() - 1;
    for (const QString& cell : row) {
      guarded.push_back(needsFormulaGuard(cell));
      size += csvFieldSize(cell, guarded.back());
    }
  }
  // The buffer starts with undefined content, so the second pass has to write each position.
  QString text(size, Qt::Uninitialized);
  QChar* out = text.data();
  std::size_t field = 0;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      *out++ = QLatin1Char('\r');
      *out++ = QLatin1Char('\n');
    }
    const QStringList& row = rows.at(r);
    for (qsizetype c = 0; c < row.size(); ++c) {
      if (c > 0) *out++ = QLatin1Char(',');
      // field runs on across rows and must advance once per cell, in the order of the first pass.
      out = writeCsvField(out, row.at(c), guarded[field++]);
    }
  }
  // Where assertions are enabled, this stops on a computed size that differs from what was
  // written.
  Q_ASSERT(out == text.data() + size);
  return text;
}

}  // namespace carvelo
