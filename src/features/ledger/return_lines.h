#pragma once

#include "core/models/dashboard_snapshot.h"
#include "core/models/enums.h"
#include "core/models/records.h"
#include "features/ledger/text_search.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace carvelo {

// The lines a return of one kind is recorded against: the confirmed sale
// lines (customer) or purchase lines (supplier) of a snapshot, in its order,
// with what remains returnable of each. Built once per snapshot and kind;
// the picker only searches it.
class ReturnLineCatalogue {
 public:
  ReturnLineCatalogue(SnapshotPtr snapshot, PartyKind kind);

  PartyKind kind() const { return kind_; }
  int size() const { return static_cast<int>(positions_.size()); }
  const TransactionLine& line(int at) const;
  // "<reference> · <medicine> · <quantity> originally".
  QString text(int at) const { return textOf(line(at)); }
  QString textOf(const TransactionLine& line) const;

  // The pieces of that text; `digits` holds the quantity's.
  using Digits = std::array<char16_t, 24>;
  std::array<QStringView, 6> partsOf(const TransactionLine& line, Digits& digits) const;
  // The eligible line with this id, or null.
  const TransactionLine* find(const QString& lineId) const;
  // The line's quantity less what returns of this kind already took.
  std::int64_t remaining(const TransactionLine& line) const;
  const TextSearchIndex& search() const { return search_; }

 private:
  SnapshotPtr snapshot_;
  PartyKind kind_;
  // Positions in the snapshot's line list.
  std::vector<qsizetype> positions_;
  QHash<QString, std::int64_t> returned_;
  TextSearchIndex search_;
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
