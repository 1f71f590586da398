#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/formatting/money.h"
#include "core/queries/desktop_records.h"
#include "core/queries/ledger_view.h"
#include "core/queries/record_table.h"
#include "core/records/calendar.h"
#include "core/records/issue_order.h"

// What writes the records tables: the builder and the cell and format
// helpers every table shares. Only the files that build tables include it.

namespace carvelo {

// Credits are shown negative; the smallest 64-bit value has no negation.
inline std::int64_t negated(std::int64_t value) {
  return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -value;
}

// QString equality, first by buffer: equal ids of a loaded or generated
// snapshot mostly share one.
inline bool sameText(const QString& a, const QString& b) {
  return a.size() == b.size() &&
         (a.constData() == b.constData() ||
          std::memcmp(a.constData(), b.constData(), static_cast<std::size_t>(a.size()) * sizeof(QChar)) == 0);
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
    std::sort(order.begin(), order.end(), [this](int a, int b) { return texts_.at(a) < texts_.at(b); });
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

// Builds the rows of one view in three steps: pick the records the view
// takes (with the day each sorts under), order them, then write the rows in
// that order, dropping those the filters reject before their texts exist.
// A view with many rows can be written without texts first; the builder is
// then kept to write the texts of the rows asked for later.
class RecordViewBuilder {
 public:
  RecordViewBuilder(const DashboardSnapshot& snapshot, const DesktopRecordsOptions& options, RecordTable& table)
      : snapshot_(snapshot), options_(options), ledger_(snapshot), search_(options.search), table_(table) {}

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

  // Writes the rows of `view`.
  void build(RecordView view);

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
  // A quantity change; changes repeat (a unit or two sold at a time), so
  // each text is made once.
  std::uint32_t change(std::int64_t quantity) {
    return changes_(table_, quantity, [quantity] {
      return quantity > 0 ? QStringLiteral("+") + QString::number(quantity) : QString::number(quantity);
    });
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
  std::uint32_t invoiceOf(const Sale& sale) { return shown(sale.invoiceNumber ? *sale.invoiceNumber : sale.invoice); }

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

  // Picks of one day list as the service issued their records, newest
  // first (issue_order.h); rows() sorts by day without moving them within
  // one. `issueOf` gives a pick's place; nothing moves in a workspace whose
  // sales never went through the service, nor in one whose lists follow the
  // journal, which rows() lists the other way round.
  template <typename IssueOf>
  void orderByIssue(std::vector<Pick>& picks, IssueOf issueOf) const {
    if (snapshot_.inJournalOrder() || snapshot_.index().saleIssueOrders().isEmpty()) return;
    std::vector<std::pair<std::optional<std::int64_t>, Pick>> keyed;
    keyed.reserve(picks.size());
    bool issued = false;
    for (const Pick& pick : picks) {
      keyed.emplace_back(issueOf(pick), pick);
      issued = issued || keyed.back().first.has_value();
    }
    if (!issued) return;
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return issuedNewer(a.first, b.first); });
    for (std::size_t i = 0; i < picks.size(); ++i) picks[i] = keyed[i].second;
  }

  // Orders the picks by their day texts (a stable counting sort over the
  // ranks of the few distinct days) and writes the rows with `write`. Lists
  // in journal order give a day's records newest first, each list's latest
  // first.
  template <typename Write>
  void rows(std::vector<Pick>& picks, Order order, qsizetype textsPerRow, Write write, Texts texts = Texts::withRows) {
    if (order == Order::newestFirst && snapshot_.inJournalOrder()) std::reverse(picks.begin(), picks.end());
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

  // The tables, one group a file: stock, alerts and transactions in
  // record_views_inventory.cpp; sales, purchases and returns in
  // record_views_trade.cpp; expenses, balances, payables and supplier
  // payments in record_views_accounts.cpp.
  void stock(bool alertsOnly);
  void transactions();
  void sales();
  void purchases();
  void returns();
  void expenses();
  // Every entry of a list, in list order.
  static std::vector<Pick> everyEntry(qsizetype size);
  template <typename BalanceOf>
  void partyRows(const QList<Party>& parties, BalanceOf balanceOf, std::optional<std::int64_t> unattributed);
  void customerBalances();
  void supplierPayables();
  void supplierPayments();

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
  // What a row shows for a line's or movement's reference (shownReference).
  const QString& issuedReference(const QString& reference);

  Writing writing_ = Writing::rows;
  // The row being written, and each row's pick while its texts wait.
  Pick pick_;
  qsizetype row_ = 0;
  std::vector<Pick> rowPicks_;
  std::function<void(const Pick&)> later_;
};

}  // namespace carvelo
