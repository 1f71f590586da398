#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/enums.h"
#include "core/records/records.h"
#include "core/records/returnable_lines.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace carvelo {

// The lines a return of one kind is recorded against: the confirmed sale
// lines (customer) or purchase lines (supplier) of a snapshot, in its order,
// with what remains returnable of each. The lines and their search text are
// the snapshot's own (ReturnableLines), so opening the picker again or
// after a write that kept the lines makes neither anew.
class ReturnLineCatalogue {
 public:
  ReturnLineCatalogue(SnapshotPtr snapshot, PartyKind kind);

  PartyKind kind() const { return lines_.kind(); }
  int size() const { return lines_.size(); }
  const TransactionLine& line(int at) const;
  // "<reference> · <medicine> · <quantity> originally", a sale named by its issued number.
  QString text(int at) const { return textOf(line(at)); }
  QString textOf(const TransactionLine& line) const { return ReturnableLines::textOf(*snapshot_, kind(), line); }

  // The eligible line with this id, or null.
  const TransactionLine* find(const QString& lineId) const;
  // The line's quantity less what returns of this kind already took.
  std::int64_t remaining(const TransactionLine& line) const;
  // As TextSearchIndex::scan over the lines' texts.
  int scan(const QString& search, int from, int limit, QList<int>& matches) const {
    return lines_.scan(*snapshot_, search, from, limit, matches);
  }

 private:
  SnapshotPtr snapshot_;
  const ReturnableLines& lines_;
  QHash<QString, std::int64_t> returned_;
};

// The rows of the invoice-line picker: the lines the search finds, fetched
// a chunk at a time as the list scrolls, so neither a keystroke nor opening
// the list ever makes an entry for every line of the history.
class ReturnLineChoices : public QAbstractListModel {
 public:
  static constexpr int kChunk = 200;
  static constexpr int kLineIdRole = Qt::UserRole;

  explicit ReturnLineChoices(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // The catalogue must outlive the next call.
  void show(const ReturnLineCatalogue* catalogue, const QString& search);
  // The row of a line among those fetched, or -1.
  int rowOf(const std::optional<QString>& lineId) const;
  QString lineAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  const ReturnLineCatalogue* catalogue_ = nullptr;
  QString search_;
  QList<int> rows_;
  int next_ = 0;
};

}  // namespace carvelo
