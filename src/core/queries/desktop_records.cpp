#include "core/queries/desktop_records.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "core/support/errors.h"
#include "core/queries/ledger_view.h"
#include "core/queries/medicine_details.h"
#include "core/support/wide_int.h"

namespace carvelo {
namespace {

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
  return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + (u'a' - u'A')) : u;
}

// Whether the lower-cased text contains the lower-case ASCII needle, read
// in one pass; none once the text turns out to hold a character beyond
// ASCII before a match (such a text is lower-cased whole instead).
std::optional<bool> containsLowerAscii(QStringView text, QStringView needle) {
  const qsizetype last = text.size() - needle.size();
  const char16_t first = needle.front().unicode();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 0x80) return std::nullopt;
    if (i > last || lowerAscii(QChar(c)) != first) continue;
    qsizetype j = 1;
    while (j < needle.size() && lowerAscii(text[i + j]) == needle[j].unicode()) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// QString equality, first by buffer: equal ids of a loaded or generated
// snapshot mostly share one.
bool sameText(const QString& a, const QString& b) {
  return a.size() == b.size() &&
         (a.constData() == b.constData() ||
          std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size()) * sizeof(QChar)) == 0);
}

QString trimmedText(const QString& text) {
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
    const std::int64_t day = date.dayNumber();
    // Records are mostly stored by day, so most repeat the one before.
    if (!texts_.isEmpty() && day == lastDay_) return lastIndex_;
    lastDay_ = day;
    const auto found = byDay_.constFind(day);
    if (found != byDay_.cend()) return lastIndex_ = *found;
    const int index = static_cast<int>(texts_.size());
    texts_.append(recordDate(date));
    byDay_.insert(day, index);
    return lastIndex_ = index;
  }

  const QString& text(int index) const { return texts_.at(index); }

  // The position of each text in ascending text order.
  std::vector<int> ranks() const {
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
  std::int64_t lastDay_ = 0;
  int lastIndex_ = 0;
};

// Texts made from a key once per view: amounts repeat a lot (a sale paid in
// full shows its total twice, most balances are nil), so each distinct one
// is formatted once and its rows share the text.
template <typename Key>
class KeyedTexts {
 public:
  template <typename Make>
  std::uint32_t operator()(RecordTable& table, const Key& key, Make make) {
    auto found = positions_.constFind(key);
    if (found == positions_.cend()) found = positions_.insert(key, table.addText(make()));
    return *found;
  }

 private:
  QHash<Key, std::uint32_t> positions_;
};

// First entry wins, as a front-to-back search of the list would find it.
template <typename List, typename Key>
QHash<QString, qsizetype> firstById(const List& list, Key key) {
  QHash<QString, qsizetype> index;
  index.reserve(list.size());
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QString& id = key(list.at(i));
    if (!index.contains(id)) index.insert(id, i);
  }
  return index;
}

}  // namespace

// Builds the rows of one view in three steps: pick the records the view
// takes (with the day each sorts under), order them, then write the rows in
// that order, dropping those the filters reject before their texts exist.
// A view with many rows can be written without texts first; the builder is
// then kept to write the texts of the rows asked for later.
class RecordViewBuilder {
 public:
  RecordViewBuilder(const DashboardSnapshot& snapshot, const DesktopRecordsOptions& options, RecordTable& table)
      : snapshot_(snapshot),
        options_(options),
        ledger_(snapshot),
        search_(options.search),
        table_(table) {}

  // Whether rows were written without their texts.
  bool textsLater() const { return static_cast<bool>(later_); }

  // Writes the texts of the rows in [from, to) that have none yet.
  void writeTexts(qsizetype from, qsizetype to) {
    for (qsizetype row = from; row < to; ++row) {
      if (table_.hasCells(row)) continue;
      row_ = row;
      later_(rowPicks_[static_cast<std::size_t>(row)]);
    }
  }

  void build(RecordView view) {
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
  }

 private:
  enum class Order { asListed, oldestFirst, newestFirst };
  // Whether a view's rows may get their texts after the count and totals.
  enum class Texts { withRows, later };
  // What adding a row does: the whole row, the row without its texts, or
  // the texts of a row written without them.
  enum class Writing { rows, withoutTexts, texts };
  using RowIds = RecordTable::Ids;
  // A row's cell text positions; no view has more than eight columns.
  using Cells = std::array<std::uint32_t, 8>;

  // One record a view takes: which list it comes from, its position there
  // and the day whose text it sorts under. Packed into 8 bytes, as a view of
  // half a million rows orders two lists of them.
  struct Pick {
    Pick() = default;
    Pick(int from, int dayIndex, qsizetype position)
        : day(dayIndex), index(static_cast<std::uint32_t>(position)), source(static_cast<std::uint32_t>(from)) {
      Q_ASSERT(position >= 0 && position < (qsizetype{1} << 30) && from >= 0 && from < 4);
    }
    std::int32_t day = 0;
    std::uint32_t index : 30 = 0;
    std::uint32_t source : 2 = 0;
  };

  // A medicine or batch id with the text a row shows for it.
  struct Named {
    std::uint32_t text;
    const QString* id;
  };
  struct BatchEntry {
    Named named;
    const QString* medicineId = nullptr;  // of the last record seen
    Named medicine{};
  };

  // A loaded or generated snapshot shares one buffer among equal ids, so an
  // id in the buffer of one seen before skips hashing its text; the same
  // buffer and length always hold the same text.
  struct SeenBuffer {
    qsizetype size;
    BatchEntry* entry;
  };

  BatchEntry& batchEntry(const QString& batchId) {
    const auto seen = batchBuffers_.constFind(batchId.constData());
    if (seen != batchBuffers_.cend() && seen->size == batchId.size()) return *seen->entry;
    BatchEntry*& entry = batches_[batchId];
    if (!entry) {
      const auto at = snapshot_.index().batchIds().first(batchId);
      entry = &batchEntries_.emplace_back(
          BatchEntry{{shown(at ? snapshot_.batches().at(*at).batchNumber : batchId), &batchId}});
    }
    batchBuffers_.insert(batchId.constData(), {batchId.size(), entry});
    return *entry;
  }

  // With a range, the range decides; either way nothing dated after the
  // reference day is shown, so a clock that moved back hides, never fails.
  bool included(const DateTime& date) const {
    if (options_.range && !options_.range->contains(date)) return false;
    return ledger_.asOf(date);
  }

  // The day text of a record the view shows, else none. Whether a date is
  // shown depends on its day alone, so it is decided once per day.
  std::optional<int> shownDay(const DateTime& date) {
    const int index = days_.indexOf(date);
    if (dayShown_.size() <= static_cast<std::size_t>(index)) dayShown_.resize(static_cast<std::size_t>(index) + 1, -1);
    std::int8_t& shown = dayShown_[static_cast<std::size_t>(index)];
    if (shown < 0) shown = included(date) ? 1 : 0;
    return shown != 0 ? std::optional<int>(index) : std::nullopt;
  }

  // A text made for the view, and one of the snapshot's own.
  std::uint32_t text(QString text) { return table_.addText(std::move(text)); }
  std::uint32_t shown(const QString& text) { return table_.addText(&text); }
  // The same for a column whose neighbouring rows often repeat a text (the
  // lines of one sale): a repeat shares the text, so a search reads it once.
  struct LastShown {
    const QString* text = nullptr;
    std::uint32_t position = 0;
  };
  std::uint32_t shown(const QString& text, LastShown& last) {
    if (!last.text || !sameText(*last.text, text)) last = {&text, shown(text)};
    return last.position;
  }
  const QString* owned(QString text) { return table_.own(std::move(text)); }
  std::uint32_t day(int index) {
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    if (dayTexts_.size() <= static_cast<std::size_t>(index)) {
      dayTexts_.resize(static_cast<std::size_t>(index) + 1, none);
    }
    std::uint32_t& at = dayTexts_[static_cast<std::size_t>(index)];
    if (at == none) at = text(days_.text(index));
    return at;
  }
  std::uint32_t money(std::int64_t amountMinor) {
    return money_(table_, amountMinor, [amountMinor] { return formatMoney(amountMinor); });
  }
  std::uint32_t number(std::int64_t value) {
    return numbers_(table_, value, [value] { return QString::number(value); });
  }
  std::uint32_t fixed(const QString& value) {
    return fixed_(table_, value, [&value] { return value; });
  }

  // The name of the first medicine with this id, else the id itself. The
  // id is the snapshot's own text.
  Named medicine(const QString& medicineId) {
    auto found = medicines_.constFind(medicineId);
    if (found == medicines_.cend()) {
      const auto at = snapshot_.index().medicineIds().first(medicineId);
      found = medicines_.insert(medicineId, {shown(at ? snapshot_.medicines().at(*at).name : medicineId), &medicineId});
    }
    return *found;
  }

  // The number of the first batch with this id, else the id itself.
  Named batch(const QString& batchId) { return batchEntry(batchId).named; }

  // The medicine and batch texts of a stock record. The records of a batch
  // nearly always name one medicine, so the batch remembers the last one
  // and a text comparison stands in for a lookup.
  std::pair<Named, Named> medicineAndBatch(const QString& medicineId, const QString& batchId) {
    BatchEntry& entry = batchEntry(batchId);
    if (!entry.medicineId || !sameText(*entry.medicineId, medicineId)) {
      entry.medicine = medicine(medicineId);
      entry.medicineId = &medicineId;
    }
    return {entry.medicine, entry.named};
  }

  // Sale::displayInvoice without a copy.
  std::uint32_t invoiceOf(const Sale& sale) {
    return shown(sale.invoiceNumber ? *sale.invoiceNumber : sale.invoice);
  }

  // The medicine and batch filters; a row without the id never matches.
  bool idsKept(const RowIds& ids) const {
    const QString* medicine = ids[RecordTable::medicineId];
    const QString* batch = ids[RecordTable::batchId];
    if (options_.medicineId && (!medicine || *medicine != *options_.medicineId)) return false;
    if (options_.batchId && (!batch || *batch != *options_.batchId)) return false;
    return true;
  }

  // Adds a row; the search drops it again when none of its cells match.
  void add(std::initializer_list<std::uint32_t> cells, const RecordTable::Ids& ids,
           std::initializer_list<std::int64_t> amounts) {
    table_.append(cells, ids, amounts);
    keepIfFound();
  }

  // The same, with the cells made only when the row's texts are written.
  template <typename MakeCells>
  void addRow(const RecordTable::Ids& ids, std::initializer_list<std::int64_t> amounts, MakeCells makeCells) {
    switch (writing_) {
      case Writing::withoutTexts:
        table_.appendWithoutCells(ids, amounts);
        rowPicks_.push_back(pick_);
        return;
      case Writing::texts:
      case Writing::rows:
        break;
    }
    const Cells cells = makeCells();
    const std::span<const std::uint32_t> shown(cells.data(), static_cast<std::size_t>(table_.columns()));
    if (writing_ == Writing::texts) return table_.setCells(row_, shown);
    table_.appendRow(shown, ids, amounts);
    keepIfFound();
  }

  // The search drops the row just added when none of its cells match.
  void keepIfFound() {
    if (search_.isEmpty()) return;
    for (const std::uint32_t cell : table_.cells(table_.size() - 1)) {
      if (search_.matches(table_.text(cell))) return;
    }
    table_.removeLast();
  }


  // Orders the picks by their day texts (a stable counting sort over the
  // ranks of the few distinct days) and writes the rows with `write`.
  template <typename Write>
  void rows(std::vector<Pick>& picks, Order order, qsizetype textsPerRow, Write write,
            Texts texts = Texts::withRows) {
    if (order != Order::asListed && !picks.empty()) {
      const std::vector<int> rank = days_.ranks();
      const std::size_t buckets = rank.size();
      const auto bucketOf = [&](const Pick& pick) {
        const auto r = static_cast<std::size_t>(rank[static_cast<std::size_t>(pick.day)]);
        return order == Order::oldestFirst ? r : buckets - 1 - r;
      };
      std::vector<std::size_t> start(buckets + 1, 0);
      for (const Pick& pick : picks) ++start[bucketOf(pick) + 1];
      for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
      std::vector<Pick> sorted(picks.size());
      for (const Pick& pick : picks) sorted[start[bucketOf(pick)]++] = pick;
      picks.swap(sorted);
    }
    // Without a search, the texts can wait: the rows keep their picks.
    if (texts == Texts::later && search_.isEmpty()) {
      if (!options_.medicineId && !options_.batchId) {
        table_.reserve(static_cast<qsizetype>(picks.size()), 0, false);
        rowPicks_.reserve(picks.size());
      }
      writing_ = Writing::withoutTexts;
      for (const Pick& pick : picks) {
        pick_ = pick;
        write(pick);
      }
      writing_ = Writing::texts;
      later_ = std::move(write);
      return;
    }
    // Unfiltered, every pick becomes a row; filtered, the table grows as
    // needed instead of keeping room for rows that were dropped.
    if (search_.isEmpty() && !options_.medicineId && !options_.batchId) {
      table_.reserve(static_cast<qsizetype>(picks.size()), textsPerRow);
    }
    for (const Pick& pick : picks) write(pick);
  }

  void stock(bool alertsOnly) {
    const DateTime today = inventoryDay(snapshot_.referenceDate());
    const auto& batches = snapshot_.batches();
    std::vector<Pick> picks;
    picks.reserve(static_cast<std::size_t>(batches.size()));
    for (qsizetype i = 0; i < batches.size(); ++i) {
      const MedicineBatch& batch = batches.at(i);
      if (alertsOnly) {
        if (batch.quantity == 0) continue;
        const BatchLifecycle lifecycle(batch, today);
        if (!options_.includeAllStocked && lifecycle.remainingDays() >= 0 &&
            !lifecycle.nearExpiry()) {
          continue;
        }
      }
      picks.push_back({0, days_.indexOf(batch.expiresAt), i});
    }
    // Opening balances plus confirmed movements, by batch position.
    const std::vector<Int128>& ledgerUnits = snapshot_.index().batchFacts().history;
    const std::array<std::uint32_t, 3> fixedStatus{fixed(QStringLiteral("Out of stock")),
                                                   fixed(QStringLiteral("Healthy")),
                                                   fixed(QStringLiteral("Low stock"))};

    rows(picks, Order::oldestFirst, 3, [&](const Pick& pick) {
      const MedicineBatch& batch = batches.at(pick.index);
      const RowIds ids{&batch.id, batch.medicineId ? &*batch.medicineId : nullptr, &batch.id};
      if (!idsKept(ids)) return;

      const BatchLifecycle lifecycle(batch, today);
      const std::int64_t remaining = lifecycle.remainingDays();
      const bool expired = remaining < 0;
      const std::int64_t physical = batch.quantity;
      const std::int64_t sellable = (batch.quantity < 1 || expired) ? 0 : batch.quantity;
      const std::int64_t expiredUnits = expired ? batch.quantity : 0;

      std::uint32_t status = 0;
      switch (batchInventoryStatus(batch, today)) {
        case InventoryStatus::outOfStock:
          status = fixedStatus[0];
          break;
        case InventoryStatus::expired:
          status = text(QStringLiteral("Expired (%1 ago)")
                            .arg(countText(-remaining, QStringLiteral("day"), QStringLiteral("days"))));
          break;
        case InventoryStatus::expiringSoon:
          status = text(QStringLiteral("Expiring soon (%1)")
                            .arg(countText(remaining, QStringLiteral("day"), QStringLiteral("days"))));
          break;
        case InventoryStatus::inStock:
          status = fixedStatus[1];
          break;
        case InventoryStatus::lowStock:
          status = fixedStatus[2];
          break;
      }
      const Int128 units = ledgerUnits[static_cast<std::size_t>(pick.index)];
      add({text(batch.medicineName + QStringLiteral(" / ") + batch.batchNumber),
           day(days_.indexOf(batch.manufacturedAt)), day(pick.day), number(physical), number(sellable), status,
           number(remaining),
           text(int128ToString(units) +
                (units == batch.quantity ? QStringLiteral(" · Reconciled") : QStringLiteral(" · MISMATCH")))},
          ids, {physical, sellable, expiredUnits});
    });
  }

  void transactions() {
    enum Source { movementRow, saleLineRow, purchaseLineRow };
    const auto& movements = snapshot_.stockMovements();
    const auto& saleLines = snapshot_.saleLines();
    const auto& purchaseLines = snapshot_.purchaseLines();

    // Lines left unconfirmed are few; only those need the movements' line
    // ids, and the lines are read once to find them.
    QSet<QString> unconfirmedLines;
    const auto collectUnconfirmed = [&](const auto& lines) {
      std::vector<qsizetype> positions;
      for (qsizetype i = 0; i < lines.size(); ++i) {
        const TransactionLine& line = lines.at(i);
        if (line.status == ConfirmationStatus::confirmed) continue;
        unconfirmedLines.insert(line.id);
        positions.push_back(i);
      }
      return positions;
    };
    const std::vector<qsizetype> unconfirmedSaleLines = collectUnconfirmed(saleLines);
    const std::vector<qsizetype> unconfirmedPurchaseLines = collectUnconfirmed(purchaseLines);

    std::vector<Pick> picks;
    picks.reserve(static_cast<std::size_t>(movements.size()));
    QSet<QString> postedLines;
    for (qsizetype i = 0; i < movements.size(); ++i) {
      const StockMovement& movement = movements.at(i);
      if (movement.lineId && !unconfirmedLines.isEmpty() &&
          unconfirmedLines.contains(*movement.lineId)) {
        postedLines.insert(*movement.lineId);
      }
      if (const auto day = shownDay(movement.date)) picks.push_back({movementRow, *day, i});
    }
    const auto pickUnposted = [&](const auto& lines, const std::vector<qsizetype>& unconfirmed, Source source) {
      for (const qsizetype i : unconfirmed) {
        const TransactionLine& line = lines.at(i);
        if (!included(line.date) || postedLines.contains(line.id)) continue;
        picks.push_back({source, days_.indexOf(line.date), i});
      }
    };
    pickUnposted(saleLines, unconfirmedSaleLines, saleLineRow);
    pickUnposted(purchaseLines, unconfirmedPurchaseLines, purchaseLineRow);

    const std::uint32_t confirmed = fixed(QStringLiteral("Confirmed"));
    const std::array<std::uint32_t, 3> kinds{fixed(toName(MovementKind::purchase)),
                                             fixed(toName(MovementKind::sale)),
                                             fixed(toName(MovementKind::adjustment))};
    const std::array<std::uint32_t, 3> excluded{
        fixed(toName(ConfirmationStatus::confirmed) + QStringLiteral(" (excluded)")),
        fixed(toName(ConfirmationStatus::pending) + QStringLiteral(" (excluded)")),
        fixed(toName(ConfirmationStatus::rejected) + QStringLiteral(" (excluded)"))};
    const std::uint32_t notPosted = fixed(QStringLiteral("0 (not posted)"));
    const std::uint32_t saleRecord = fixed(QStringLiteral("Sale record"));
    const std::uint32_t purchaseRecord = fixed(QStringLiteral("Purchase record"));
    const bool filtered = options_.medicineId || options_.batchId;

    // Kept to write the shown rows' texts later: it holds no reference to
    // anything of this call.
    const auto write = [this, confirmed, kinds, excluded, notPosted, saleRecord, purchaseRecord,
                        filtered](const Pick& pick) {
      if (pick.source == movementRow) {
        const StockMovement& movement = snapshot_.stockMovements().at(pick.index);
        const RowIds ids{&movement.id, &movement.medicineId, &movement.batchId,
                         movement.lineId ? &*movement.lineId : nullptr, nullptr};
        if (filtered && !idsKept(ids)) return;
        const bool isConfirmed = movement.status == ConfirmationStatus::confirmed;
        addRow(ids, {isConfirmed ? movement.quantity : 0}, [&] {
          const auto [medicineOf, batchOf] = medicineAndBatch(movement.medicineId, movement.batchId);
          return Cells{day(pick.day), shown(movement.reference, lastReference_), medicineOf.text, batchOf.text,
                       kinds[static_cast<std::size_t>(movement.kind)], change(movement.quantity),
                       isConfirmed ? confirmed : excluded[static_cast<std::size_t>(movement.status)]};
        });
        return;
      }
      const TransactionLine& line =
          pick.source == saleLineRow ? static_cast<const TransactionLine&>(snapshot_.saleLines().at(pick.index))
                                     : snapshot_.purchaseLines().at(pick.index);
      // The row's own id is made once, with the row.
      const bool textsOnly = writing_ == Writing::texts;
      const RowIds ids{textsOnly ? nullptr : owned(QStringLiteral("unposted:") + line.id), &line.medicineId,
                       &line.batchId, &line.id, nullptr};
      if (!idsKept(ids)) return;
      addRow(ids, {0}, [&] {
        return Cells{day(pick.day), shown(line.reference, lastReference_), medicine(line.medicineId).text,
                     batch(line.batchId).text, pick.source == saleLineRow ? saleRecord : purchaseRecord, notPosted,
                     excluded[static_cast<std::size_t>(line.status)]};
      });
    };
    rows(picks, Order::newestFirst, 1, write, Texts::later);
  }

  // A quantity change; changes repeat (a unit or two sold at a time), so
  // each text is made once.
  std::uint32_t change(std::int64_t quantity) {
    return changes_(table_, quantity, [quantity] {
      return quantity > 0 ? QStringLiteral("+") + QString::number(quantity) : QString::number(quantity);
    });
  }

  void sales() {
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

    const auto returnTotals = saleReturnTotals(snapshot_.ledger());
    const std::uint32_t applied = fixed(QStringLiteral("Applied to original invoice"));
    const std::uint32_t notRecorded = fixed(QStringLiteral("Not recorded"));
    rows(picks, Order::newestFirst, 0, [&](const Pick& pick) {
      if (pick.source == saleRow) {
        const Sale& sale = sales.at(pick.index);
        const RowIds ids{&sale.id, nullptr, nullptr, nullptr, &sale.id};
        if (!idsKept(ids)) return;
        const auto totals = returnTotals.isEmpty() ? SaleReturnTotals{} : returnTotals.value(sale.id);
        add({day(pick.day), invoiceOf(sale), shown(sale.customer), money(sale.totalMinor),
             money(sale.paidMinor), money(saleBalanceWith(sale, totals))},
            ids, {sale.totalMinor});
        return;
      }
      const LedgerReturn& ret = returns.at(pick.index);
      RowIds ids{owned(QStringLiteral("return:") + ret.id), &ret.medicineId, &ret.batchId, nullptr, nullptr};
      if (!idsKept(ids)) return;
      if (!salesById_) salesById_ = firstById(sales, [](const Sale& s) -> const QString& { return s.id; });
      const auto found = salesById_->constFind(ret.invoiceId);
      const Sale* sale = found != salesById_->cend() ? &sales.at(*found) : nullptr;
      if (sale) ids[RecordTable::reference] = &sale->id;
      add({day(pick.day),
           text(QStringLiteral("Return credit · ") + (sale ? sale->displayInvoice() : ret.invoiceId)),
           sale ? shown(sale->customer) : notRecorded, money(negated(ret.amountMinor)),
           money(negated(ret.cashMinor)), applied},
          ids, {negated(ret.amountMinor)});
    });
  }

  void purchases() {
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
      if (purchase) ids[RecordTable::reference] = &purchase->id;
      add({day(pick.day), text(QStringLiteral("Return credit · ") + (purchase ? purchase->invoice : ret.invoiceId)),
           money(negated(ret.amountMinor))},
          ids, {negated(ret.amountMinor)});
    });
  }

  void expenses() {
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
    const std::uint32_t laterReversed = fixed(QStringLiteral("Original entry · later reversed"));
    const std::uint32_t confirmed = fixed(QStringLiteral("Confirmed"));
    rows(picks, Order::newestFirst, 1, [&](const Pick& pick) {
      if (pick.source == expenseRow) {
        const Expense& expense = expenses.at(pick.index);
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
      add({day(pick.day), money(negated(reversal.amountMinor)), shown(reversal.reason),
           text(QStringLiteral("Reversal of expense ") +
                int128ToString(static_cast<Int128>(reversal.expenseIndex) + 1))},
          ids, {negated(reversal.amountMinor)});
    });
  }

  // Every entry of a list, in list order.
  static std::vector<Pick> everyEntry(qsizetype size) {
    std::vector<Pick> picks(static_cast<std::size_t>(size));
    for (qsizetype i = 0; i < size; ++i) picks[static_cast<std::size_t>(i)] = {0, -1, i};
    return picks;
  }

  template <typename BalanceOf>
  void partyRows(const QList<Party>& parties, BalanceOf balanceOf, std::optional<std::int64_t> unattributed) {
    auto picks = everyEntry(parties.size());
    if (unattributed) picks.push_back({1, -1, 0});
    rows(picks, Order::asListed, 0, [&](const Pick& pick) {
      if (pick.source == 1) {
        const RowIds ids{owned(QStringLiteral("payables-without-supplier"))};
        if (!idsKept(ids)) return;
        add({text(QStringLiteral("No supplier recorded")), text(QString()), money(*unattributed)}, ids,
            {*unattributed});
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

  void customerBalances() {
    // The ledger's per-snapshot balances sum each sale once under its customer.
    const QHash<QString, std::int64_t>& owed = ledger_.customerBalances();
    partyRows(
        ledger_.parties(PartyKind::customer), [&](const Party& party) { return owed.value(party.id, 0); },
        std::nullopt);
  }

  void supplierPayables() {
    const auto balances = ledger_.supplierBalances();
    const std::int64_t unattributed = balances.withoutSupplier;
    partyRows(
        ledger_.parties(PartyKind::supplier),
        [&](const Party& party) { return balances.bySupplier.value(party.id, 0); },
        unattributed > 0 ? std::optional<std::int64_t>(unattributed) : std::nullopt);
  }

  void supplierPayments() {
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
    rows(picks, Order::asListed, 1, [&](const Pick& pick) {
      const LedgerPayment& payment = payments.at(pick.index);
      const RowIds ids{&payment.id, nullptr, nullptr, nullptr, &payment.invoiceId};
      if (!idsKept(ids)) return;
      std::uint32_t supplier = noSupplier;
      if (payment.partyId) {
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

  void returns() {
    const auto& returns = snapshot_.ledger().returns();
    std::vector<Pick> picks;
    for (qsizetype i = 0; i < returns.size(); ++i) {
      if (included(returns.at(i).date)) picks.push_back({0, days_.indexOf(returns.at(i).date), i});
    }
    const std::uint32_t salesReturn = fixed(QStringLiteral("Sales return"));
    const std::uint32_t purchaseReturn = fixed(QStringLiteral("Purchase return"));
    rows(picks, Order::asListed, 0, [&](const Pick& pick) {
      const LedgerReturn& ret = returns.at(pick.index);
      const RowIds ids{&ret.id, &ret.medicineId, &ret.batchId, nullptr, nullptr};
      if (!idsKept(ids)) return;
      add({day(pick.day), ret.kind == PartyKind::customer ? salesReturn : purchaseReturn,
           medicine(ret.medicineId).text, number(ret.quantity), money(ret.amountMinor), money(ret.cashMinor)},
          ids, {ret.amountMinor, ret.cashMinor});
    });
  }

  const DashboardSnapshot& snapshot_;
  const DesktopRecordsOptions options_;
  LedgerView ledger_;
  RecordSearch search_;
  RecordTable& table_;
  DayTexts days_;
  std::vector<std::uint32_t> dayTexts_;
  std::vector<std::int8_t> dayShown_;
  KeyedTexts<std::int64_t> money_;
  KeyedTexts<std::int64_t> numbers_;
  KeyedTexts<QString> fixed_;
  QHash<QString, Named> medicines_;
  QHash<QString, BatchEntry*> batches_;
  std::deque<BatchEntry> batchEntries_;  // never moves its elements
  QHash<const QChar*, SeenBuffer> batchBuffers_;
  std::optional<QHash<QString, qsizetype>> salesById_;
  KeyedTexts<std::int64_t> changes_;
  LastShown lastReference_;

  Writing writing_ = Writing::rows;
  // The row being written, and each row's pick while its texts wait.
  Pick pick_;
  qsizetype row_ = 0;
  std::vector<Pick> rowPicks_;
  std::function<void(const Pick&)> later_;
};

namespace {

// A spreadsheet reads a field starting with these as a formula or command.
bool needsFormulaGuard(const QString& cell) {
  if (cell.isEmpty()) return false;
  const QChar first = cell.front();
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
  if (guarded) *out++ = QLatin1Char('\'');
  const QChar* from = cell.constData();
  const QChar* const end = from + cell.size();
  for (;;) {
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
  return cell.size() + cell.count(QLatin1Char('"')) + (guarded ? 3 : 2);
}

}  // namespace

RecordSearch::RecordSearch(const QString& text)
    : needle_(trimmedText(text).toLower()), needleIsAscii_(isAscii(needle_)) {}

bool RecordSearch::matches(const DesktopRecord& row) const {
  if (needle_.isEmpty()) return true;
  for (const QString& cell : row.cells) {
    if (matches(cell)) return true;
  }
  return false;
}

bool RecordSearch::matches(QStringView text) const {
  if (needle_.isEmpty()) return true;
  // Lower-casing ASCII text only maps A-Z, so plain cells are searched
  // without making a lower-cased copy.
  std::optional<bool> found;
  if (needleIsAscii_) found = containsLowerAscii(text, needle_);
  if (!found) found = text.toString().toLower().contains(needle_);
  return *found;
}

QString toName(RecordView view) {
  return QLatin1String(kViewNames[static_cast<std::size_t>(view)]);
}

QString toString(RecordView view) { return QStringLiteral("RecordView.") + toName(view); }

std::optional<RecordView> recordViewFromName(QStringView name) {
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
  for (const auto& [key, value] : entries) insert(key, value);
}

std::optional<std::int64_t> RecordAmounts::value(AmountKey key) const {
  if (!contains(key)) return std::nullopt;
  return values_[index(key)];
}

std::optional<std::int64_t> RecordAmounts::value(QStringView key) const {
  const auto parsed = amountKeyFromName(key);
  if (!parsed) return std::nullopt;
  return value(*parsed);
}

QList<AmountKey> RecordAmounts::keys() const {
  QList<AmountKey> keys;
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
  if (a.present_ != b.present_) return false;
  for (std::size_t i = 0; i < a.values_.size(); ++i) {
    if (a.contains(static_cast<AmountKey>(i)) && a.values_[i] != b.values_[i]) return false;
  }
  return true;
}

QStringList DesktopRecords::columnsOf(RecordView view) {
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

QList<AmountKey> DesktopRecords::amountKeysOf(RecordView view) {
  switch (view) {
    case RecordView::stock:
    case RecordView::alerts:
      return {AmountKey::physical, AmountKey::sellable, AmountKey::expired};
    case RecordView::transactions:
      return {AmountKey::change};
    case RecordView::returns:
      return {AmountKey::money, AmountKey::refund};
    default:
      return {AmountKey::money};
  }
}

DesktopRecords::DesktopRecords(SnapshotPtr snapshot, RecordView view, DesktopRecordsOptions options)
    : snapshot_(std::move(snapshot)),
      view_(view),
      columns_(columnsOf(view)),
      amountKeys_(amountKeysOf(view)),
      table_(columns_.size(), amountKeys_.size()) {
  if (!snapshot_) throw ArgumentError(QStringLiteral("Record views need a snapshot."));
  auto builder = std::make_unique<RecordViewBuilder>(*snapshot_, options, table_);
  builder->build(view);
  if (builder->textsLater()) {
    later_ = std::move(builder);
    allTexts_.store(false, std::memory_order_release);
  }
}

DesktopRecords::~DesktopRecords() = default;

const RecordTable& DesktopRecords::table() const {
  if (!hasAllTexts()) {
    const std::lock_guard lock(textsMade_);
    if (later_) {
      later_->writeTexts(0, size());
      later_.reset();
    }
    allTexts_.store(true, std::memory_order_release);
  }
  return table_;
}

const QString& DesktopRecords::cell(qsizetype position, qsizetype column) const {
  if (hasAllTexts()) return table_.cell(position, column);
  // Other rows' texts may be written meanwhile (an export on its worker).
  const std::lock_guard lock(textsMade_);
  if (later_) later_->writeTexts(position, position + 1);
  return table_.cell(position, column);
}

DesktopRecord DesktopRecords::row(qsizetype position) const {
  const auto id = [&](RecordTable::IdField field) {
    const QString* text = table_.idOf(position, field);
    return text ? std::optional<QString>(*text) : std::nullopt;
  };
  DesktopRecord row;
  row.id = *table_.idOf(position, RecordTable::id);
  row.medicineId = id(RecordTable::medicineId);
  row.batchId = id(RecordTable::batchId);
  row.lineId = id(RecordTable::lineId);
  row.reference = id(RecordTable::reference);
  row.cells = cells(position);
  for (qsizetype slot = 0; slot < amountKeys_.size(); ++slot) {
    row.amounts.insert(amountKeys_.at(slot), table_.amount(position, slot));
  }
  return row;
}

QStringList DesktopRecords::cells(qsizetype position) const {
  QStringList cells;
  cells.reserve(columns_.size());
  for (qsizetype column = 0; column < columns_.size(); ++column) cells.append(cell(position, column));
  return cells;
}

bool DesktopRecords::matches(qsizetype position, const RecordSearch& search) const {
  if (search.isEmpty()) return true;
  const RecordTable& all = table();
  for (const std::uint32_t text : all.cells(position)) {
    if (search.matches(all.text(text))) return true;
  }
  return false;
}

const QList<DesktopRecord>& DesktopRecords::rows() const {
  std::call_once(rowsMade_, [this] {
    table();
    rows_.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) rows_.append(row(i));
  });
  return rows_;
}

QList<RecordSummary> DesktopRecords::summaries(const QList<DesktopRecord>& rows) const {
  return summariesOf(rows.size(),
                     [&rows](qsizetype i, AmountKey key) { return rows.at(i).amounts.valueOrZero(key); });
}

QList<RecordSummary> DesktopRecords::summariesAt(const std::vector<qsizetype>& positions) const {
  return summariesOf(static_cast<qsizetype>(positions.size()), [this, &positions](qsizetype i, AmountKey key) {
    const qsizetype slot = amountKeys_.indexOf(key);
    return slot < 0 ? std::int64_t{0} : table_.amount(positions[static_cast<std::size_t>(i)], slot);
  });
}

template <typename AmountAt>
QList<RecordSummary> DesktopRecords::summariesOf(qsizetype count, AmountAt amountAt) const {
  struct Total {
    AmountKey key;
    const char* label;
  };
  QList<Total> totals;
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
    if (total.key == AmountKey::money || total.key == AmountKey::refund) {
      QList<std::int64_t> amounts;
      amounts.reserve(count);
      for (qsizetype i = 0; i < count; ++i) amounts.append(amountAt(i, total.key));
      value = formatMoneyTotal(amounts);
    } else {
      Int128 sum = 0;  // 2^64 rows of 64-bit amounts still fit
      for (qsizetype i = 0; i < count; ++i) sum += amountAt(i, total.key);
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
  std::vector<bool> guarded;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    const QStringList& row = rows.at(r);
    if (r > 0) size += 2;
    if (!row.isEmpty()) size += row.size() - 1;
    for (const QString& cell : row) {
      guarded.push_back(needsFormulaGuard(cell));
      size += csvFieldSize(cell, guarded.back());
    }
  }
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
      out = writeCsvField(out, row.at(c), guarded[field++]);
    }
  }
  Q_ASSERT(out == text.data() + size);
  return text;
}

QString encodeReportCsvField(const QString& cell) {
  const bool guarded = needsFormulaGuard(cell);
  QString field(csvFieldSize(cell, guarded), Qt::Uninitialized);
  writeCsvField(field.data(), cell, guarded);
  return field;
}

}  // namespace carvelo
