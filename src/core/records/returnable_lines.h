#pragma once

#include "core/records/enums.h"
#include "core/support/text_search.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace carvelo {

class DashboardSnapshot;
struct TransactionLine;

// The lines a return of one kind is recorded against in one snapshot: the
// confirmed sale lines (customer) or purchase lines (supplier), in the
// snapshot's order. Kept with the snapshot, and carried over to the next one
// while a write leaves the lines and the medicines as they were. The search
// text of every line is made on the first search and kept, so opening the
// picker only reads the lines' states.
class ReturnableLines {
 public:
  // The snapshot's part for the kind, built on first use.
  static const ReturnableLines& of(const DashboardSnapshot& snapshot, PartyKind kind);
  // Whether the part of `before` holds for `after`, a snapshot a write made from it.
  static bool carriesOver(const DashboardSnapshot& before, const DashboardSnapshot& after, PartyKind kind);

  ReturnableLines(const DashboardSnapshot& snapshot, PartyKind kind);

  PartyKind kind() const { return kind_; }
  int size() const { return static_cast<int>(positions_.size()); }
  // The position of line `at` in the snapshot's list of its kind.
  qsizetype position(int at) const { return positions_[static_cast<std::size_t>(at)]; }

  // The picker's text of a line of the kind, "<reference> · <medicine> ·
  // <quantity> originally", in pieces; `digits` holds the quantity's. A sale
  // line's reference is its sale's issued number where it has one.
  using Digits = std::array<char16_t, 24>;
  static std::array<QStringView, 6> partsOf(const DashboardSnapshot& snapshot, PartyKind kind,
                                            const TransactionLine& line, Digits& digits);
  static QString textOf(const DashboardSnapshot& snapshot, PartyKind kind, const TransactionLine& line);

  // As TextSearchIndex::scan over the lines' texts, made on the first
  // search of this part; an empty search lists the lines without them.
  int scan(const DashboardSnapshot& snapshot, const QString& search, int from, int limit, QList<int>& matches) const;

 private:
  const TextSearchIndex& texts(const DashboardSnapshot& snapshot) const;

  // Made at most once, by whichever thread searches first.
  struct Texts {
    std::once_flag made;
    TextSearchIndex index;
  };

  PartyKind kind_;
  std::vector<qsizetype> positions_;
  std::unique_ptr<Texts> texts_ = std::make_unique<Texts>();
};

}  // namespace carvelo
