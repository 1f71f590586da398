/*
 * Holds one record view as a table of texts and amounts, and serves it as cells, rows, search
 * results and totals. The constructor lets a builder fill the table; if the builder postpones the
 * texts, it is kept and called later, under a mutex, for a single row or for the whole table. An
 * atomic flag tells readers when the texts are complete and the lock can be skipped. Totals read
 * amounts alone, so they do not force any text to be made.
 */
#include "core/queries/desktop_records.h"

#include <memory>
#include <mutex>
#include <vector>

#include "core/formatting/money.h"
#include "core/queries/record_view_builder.h"
#include "core/support/errors.h"
#include "core/support/wide_int.h"

namespace carvelo {

// The number of titles also sets the width of the table, and cells are read by the same column
// index, so a title added here needs a matching cell from the builder.
QStringList DesktopRecords::columnsOf(RecordView view) {
  switch (view) {
    case RecordView::stock:
    case RecordView::alerts:
      return {QStringLiteral("Medicine / batch"), QStringLiteral("MFD"),           QStringLiteral("EXP"),
              QStringLiteral("Physical"),         QStringLiteral("Sellable"),      QStringLiteral("Status"),
              QStringLiteral("Days remaining"),   QStringLiteral("Ledger balance")};
    case RecordView::transactions:
      return {QStringLiteral("Date"),  QStringLiteral("Reference"), QStringLiteral("Medicine"),
              QStringLiteral("Batch"), QStringLiteral("Type"),      QStringLiteral("Quantity change"),
              QStringLiteral("Status")};
    case RecordView::sales:
      return {QStringLiteral("Date"),
              QStringLiteral("Invoice / credit"),
              QStringLiteral("Customer"),
              QStringLiteral("Net revenue entry"),
              QStringLiteral("Recorded payments / refund"),
              QStringLiteral("Current outstanding")};
    case RecordView::purchases:
      return {QStringLiteral("Date"), QStringLiteral("Purchase / credit"), QStringLiteral("Net purchase entry")};
    case RecordView::expenses:
      return {QStringLiteral("Date"), QStringLiteral("Cash expense / reversal"),
              QStringLiteral("Category / description"), QStringLiteral("Status")};
    case RecordView::customerBalances:
    case RecordView::supplierPayables:
      return {QStringLiteral("Party"), QStringLiteral("Phone"), QStringLiteral("Current outstanding")};
    case RecordView::supplierPayments:
      return {QStringLiteral("Date"), QStringLiteral("Supplier"), QStringLiteral("Purchase reference"),
              QStringLiteral("Cash paid")};
    case RecordView::returns:
      return {QStringLiteral("Date"),     QStringLiteral("Type"),         QStringLiteral("Medicine"),
              QStringLiteral("Quantity"), QStringLiteral("Return value"), QStringLiteral("Cash component")};
  }
  // The switch has no default, so a compiler can warn about a view without columns. This line is
  // reached just for a value outside the enum.
  return {};
}

// The place of a key in this list is its slot in the table: for returns, money is slot 0 and
// refund slot 1. The keys totalled in summariesOf must appear here, or their totals come out as
// zero.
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

// The table is sized from the columns and amount keys, so those members must stay declared before
// it.
DesktopRecords::DesktopRecords(SnapshotPtr snapshot, RecordView view, DesktopRecordsOptions options)
    : snapshot_(std::move(snapshot)),
      view_(view),
      columns_(columnsOf(view)),
      amountKeys_(amountKeysOf(view)),
      table_(columns_.size(), amountKeys_.size()) {
  // Checked before the builder dereferences the snapshot.
  if (!snapshot_) throw ArgumentError(QStringLiteral("Record views need a snapshot."));
  auto builder = std::make_unique<RecordViewBuilder>(*snapshot_, options, table_);
  builder->build(view);
  // Keeping the builder is what lets const methods add texts later. When nothing is postponed, the
  // flag keeps its initial true and readers take no lock.
  if (builder->textsLater()) {
    later_ = std::move(builder);
    allTexts_.store(false, std::memory_order_release);
  }
}

// Defined here because the header just forward-declares RecordViewBuilder, and destroying the
// unique_ptr needs the complete type.
DesktopRecords::~DesktopRecords() = default;

const RecordTable& DesktopRecords::table() const {
  if (!hasAllTexts()) {
    const std::lock_guard lock(textsMade_);
    // Checked again under the lock: another thread may have made the texts and dropped the builder
    // while this one waited.
    if (later_) {
      later_->writeTexts(0, size());
      later_.reset();
    }
    // Set after the last text is written. The release store pairs with the acquire load in
    // hasAllTexts, so a thread that sees true also sees the finished texts.
    allTexts_.store(true, std::memory_order_release);
  }
  return table_;
}

const QString& DesktopRecords::cell(qsizetype position, qsizetype column) const {
  if (hasAllTexts()) return table_.cell(position, column);
  // Other rows' texts may be written meanwhile (an export on its worker).
  const std::lock_guard lock(textsMade_);
  // Makes the texts of this row alone, so showing a few rows of a long view does not pay for the
  // rest. The builder is gone if the whole table was completed during the wait.
  if (later_) later_->writeTexts(position, position + 1);
  return table_.cell(position, column);
}

DesktopRecord DesktopRecords::row(qsizetype position) const {
  // Turns the null pointer of an absent id into nullopt.
  const auto id = [&](RecordTable::IdField field) {
    const QString* text = table_.idOf(position, field);
    return text ? std::optional<QString>(*text) : std::nullopt;
  };
  DesktopRecord row;
  // Dereferenced without a check: a row must have its own id, while the other ids are optional.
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
  // Goes through cell(), so the texts of this row are made if they are still missing.
  for (qsizetype column = 0; column < columns_.size(); ++column) cells.append(cell(position, column));
  return cells;
}

bool DesktopRecords::matches(qsizetype position, const RecordSearch& search) const {
  // An empty search keeps the row and returns before table() would make the texts of the whole
  // view.
  if (search.isEmpty()) return true;
  const RecordTable& all = table();
  // The table gives a row's cells as numbers that stand for texts. Cells are tested one at a time,
  // so a match cannot run from one cell into the next.
  for (const std::uint32_t text : all.cells(position)) {
    if (search.matches(all.text(text))) return true;
  }
  return false;
}

const QList<DesktopRecord>& DesktopRecords::rows() const {
  std::call_once(rowsMade_, [this] {
    // Completes the texts in one go first, so the row() calls below read their cells without
    // locking.
    table();
    rows_.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) rows_.append(row(i));
  });
  return rows_;
}

QList<RecordSummary> DesktopRecords::summaries(const QList<DesktopRecord>& rows) const {
  return summariesOf(rows.size(), [&rows](qsizetype i, AmountKey key) { return rows.at(i).amounts.valueOrZero(key); });
}

// Finds the key's slot and reads the table directly, so no rows have to be made. A key the view
// lacks adds 0, as valueOrZero does for the overload above.
QList<RecordSummary> DesktopRecords::summariesAt(const std::vector<qsizetype>& positions) const {
  return summariesOf(static_cast<qsizetype>(positions.size()), [this, &positions](qsizetype i, AmountKey key) {
    const qsizetype slot = amountKeys_.indexOf(key);
    return slot < 0 ? std::int64_t{0} : table_.amount(positions[static_cast<std::size_t>(i)], slot);
  });
}

// Shared by both overloads, which differ just in how `amountAt` fetches a number from a row index
// and a key. The view decides which totals appear, their labels and their order, even when `count`
// is 0.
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
    // Money keys are handed over as a list of amounts so that the money formatter does the adding;
    // unit counts are summed here and printed as plain integers.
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

}  // namespace carvelo
