#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/queries/record_table.h"
#include "core/records/calendar.h"
#include "core/records/dashboard_snapshot.h"

namespace carvelo {

// The tables of the records screen, in the order the report picker lists them.
enum class RecordView {
  stock,
  alerts,
  transactions,
  sales,
  purchases,
  expenses,
  customerBalances,
  supplierPayables,
  supplierPayments,
  returns
};

// "stock": the value name, which also names exported files.
QString toName(RecordView view);
// "RecordView.stock".
QString toString(RecordView view);
std::optional<RecordView> recordViewFromName(QStringView name);
// Every view, in declaration order.
const QList<RecordView>& allRecordViews();

// The raw figures behind a row's texts: paisa for money and refund, units
// for the others.
enum class AmountKey { money, refund, change, physical, sellable, expired };

QString toName(AmountKey key);
std::optional<AmountKey> amountKeyFromName(QStringView name);

// A row's amounts by key. Held inline: a view can have hundreds of
// thousands of rows and each holds at most three amounts.
class RecordAmounts {
 public:
  RecordAmounts() = default;
  RecordAmounts(std::initializer_list<std::pair<AmountKey, std::int64_t>> entries);

  bool contains(AmountKey key) const { return (present_ & bit(key)) != 0; }
  std::optional<std::int64_t> value(AmountKey key) const;
  // Unknown key names have no value.
  std::optional<std::int64_t> value(QStringView key) const;
  // The value, or 0 when the row has none.
  std::int64_t valueOrZero(AmountKey key) const { return contains(key) ? values_[index(key)] : 0; }
  // The keys present, in key order.
  QList<AmountKey> keys() const;
  bool isEmpty() const { return present_ == 0; }

  void insert(AmountKey key, std::int64_t value);

  friend bool operator==(const RecordAmounts& a, const RecordAmounts& b);

 private:
  static constexpr std::size_t index(AmountKey key) { return static_cast<std::size_t>(key); }
  static constexpr std::uint8_t bit(AmountKey key) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(key));
  }

  std::array<std::int64_t, 6> values_{};
  std::uint8_t present_ = 0;
};

// One row of a record view.
struct DesktopRecord {
  QString id;
  std::optional<QString> medicineId;
  std::optional<QString> batchId;
  std::optional<QString> lineId;     // the transaction line a stock movement belongs to
  std::optional<QString> reference;  // the sale or purchase the row belongs to
  QStringList cells;                 // one per column, in column order
  RecordAmounts amounts;

  friend bool operator==(const DesktopRecord&, const DesktopRecord&) = default;
};

struct RecordSummary {
  QString label;
  QString value;

  friend bool operator==(const RecordSummary&, const RecordSummary&) = default;
};

// The records search: a row is kept when one of its cells contains the
// trimmed search text, ignoring case. Prepared once per text, so a screen
// can filter rows it already built.
class RecordSearch {
 public:
  explicit RecordSearch(const QString& text = QString());

  bool isEmpty() const { return needle_.isEmpty(); }
  // The trimmed, lower-cased text.
  const QString& needle() const { return needle_; }
  bool matches(const DesktopRecord& row) const;
  // Whether one cell text holds the needle.
  bool matches(QStringView text) const;

 private:
  QString needle_;
  bool needleIsAscii_;
};

struct DesktopRecordsOptions {
  std::optional<QString> batchId;
  // Alerts view: every batch with stock, not only the expired or expiring ones.
  bool includeAllStocked = false;
  std::optional<QString> medicineId;
  std::optional<ReportRange> range;
  QString search;
};

class RecordViewBuilder;

// One record view of a snapshot: column titles and rows of display texts.
// Built once by the constructor, in the compact form of a RecordTable; the
// screen, its totals and the exported file all read the same texts. The
// rows of a long view (the stock movements) are first built without their
// texts: the count, the totals and the order need none. A row's texts are
// made when it is read, and every row's on the first read of the whole
// table (a search or an export). Safe to read from several threads.
class DesktopRecords {
 public:
  // ArgumentError for a null snapshot.
  DesktopRecords(SnapshotPtr snapshot, RecordView view, DesktopRecordsOptions options = {});
  ~DesktopRecords();
  DesktopRecords(const DesktopRecords&) = delete;
  DesktopRecords& operator=(const DesktopRecords&) = delete;

  const SnapshotPtr& snapshot() const { return snapshot_; }
  RecordView view() const { return view_; }
  const QStringList& columns() const { return columns_; }
  qsizetype size() const { return table_.size(); }
  // Every row with its texts, made here on first use.
  const RecordTable& table() const;
  // Whether every row's texts are made.
  bool hasAllTexts() const { return allTexts_.load(std::memory_order_acquire); }
  // Ids and amounts are there from the start, without any text.
  const QString* idOf(qsizetype position, RecordTable::IdField field) const { return table_.idOf(position, field); }

  // One row, made from the table.
  DesktopRecord row(qsizetype position) const;
  const QString& cell(qsizetype position, qsizetype column) const;
  QStringList cells(qsizetype position) const;
  bool matches(qsizetype position, const RecordSearch& search) const;
  // Every row, made on first use.
  const QList<DesktopRecord>& rows() const;

  // The view's totals over the given rows (the ones the caller shows).
  QList<RecordSummary> summaries(const QList<DesktopRecord>& rows) const;
  // The same over the rows at `positions`, read from the table.
  QList<RecordSummary> summariesAt(const std::vector<qsizetype>& positions) const;

  // The column titles of a view.
  static QStringList columnsOf(RecordView view);
  // The amounts every row of a view has, in the order the table keeps them.
  static QList<AmountKey> amountKeysOf(RecordView view);

 private:
  template <typename AmountAt>
  QList<RecordSummary> summariesOf(qsizetype count, AmountAt amountAt) const;

  SnapshotPtr snapshot_;
  RecordView view_;
  QStringList columns_;
  QList<AmountKey> amountKeys_;
  RecordTable table_;
  // Makes the texts of rows built without them; gone once all are made.
  mutable std::unique_ptr<RecordViewBuilder> later_;
  mutable std::mutex textsMade_;
  mutable std::atomic<bool> allTexts_{true};
  mutable std::once_flag rowsMade_;
  mutable QList<DesktopRecord> rows_;
};

// Rows of cell texts as CSV: every field quoted, "," between fields, CR LF
// between rows and none after the last. Cells that a spreadsheet would run
// as a formula get an apostrophe first. No header is added.
QString encodeReportCsv(const QList<QStringList>& rows);
// One cell as encodeReportCsv writes it, quotes and guard included.
QString encodeReportCsvField(const QString& cell);

}  // namespace carvelo
