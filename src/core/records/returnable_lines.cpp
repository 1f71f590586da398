/*
 * Lists the confirmed lines of one kind as positions in the snapshot's own list, and pages or
 * searches through them. The constructor collects only positions; the texts are composed on the
 * first non-empty search. Both scans report indexes into the collected positions, which position()
 * turns into snapshot positions. Since no snapshot is stored, callers must pass one for which this
 * part holds, as carriesOver decides.
 */
#include "core/records/returnable_lines.h"

#include "core/records/dashboard_snapshot.h"
#include "core/records/shown_reference.h"
#include "core/support/write_work.h"

namespace carvelo {

namespace {

// Named strings, because partsOf returns views into them that outlive the call.
const QString kLabelSeparator = QStringLiteral(" \u00b7 ");
const QString kOriginally = QStringLiteral(" originally");

// The decimal digits of a quantity, without a string of their own.
QStringView digitsOf(std::int64_t value, ReturnableLines::Digits& space) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest 64-bit value,
  // which has no positive counterpart.
  std::uint64_t left = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::size_t at = space.size();
  // Fills the buffer from its end, and runs at least once so that 0 yields "0".
  do {
    space[--at] = static_cast<char16_t>(u'0' + left % 10);
    left /= 10;
  } while (left > 0);
  if (negative) space[--at] = u'-';
  return QStringView(space.data() + at, static_cast<qsizetype>(space.size() - at));
}

// Runs `visit` over the snapshot's lines of the kind.
template <typename Visit>
void withLines(const DashboardSnapshot& snapshot, PartyKind kind, Visit visit) {
  if (kind == PartyKind::customer) {
    visit(snapshot.saleLines());
  } else {
    visit(snapshot.purchaseLines());
  }
}

// Whether every sale keeps its id and issued number, under which its lines
// are shown: a payment changes sales, yet names none anew.
bool keepsSaleNumbers(const PersistentList<Sale>& before, const PersistentList<Sale>& after) {
  // Equal sizes make each position visited below valid in both lists.
  if (after.size() != before.size()) return false;
  bool kept = true;
  after.forEachUnsharedPosition(before, [&](qsizetype i) {
    kept = kept && after.at(i).id == before.at(i).id && after.at(i).invoiceNumber == before.at(i).invoiceNumber;
  });
  return kept;
}

}  // namespace

const ReturnableLines& ReturnableLines::of(const DashboardSnapshot& snapshot, PartyKind kind) {
  return snapshot.index().returnableLines(kind, [&snapshot, kind] { return ReturnableLines(snapshot, kind); });
}

bool ReturnableLines::carriesOver(const DashboardSnapshot& before, const DashboardSnapshot& after, PartyKind kind) {
  // The kept search texts contain medicine names, so a changed medicine list rules out reuse.
  // Purchase lines show their own reference and need no check of a parent record.
  if (!after.medicines().sharesAllWith(before.medicines())) return false;
  return kind == PartyKind::customer
             ? after.saleLines().sharesAllWith(before.saleLines()) && keepsSaleNumbers(before.sales(), after.sales())
             : after.purchaseLines().sharesAllWith(before.purchaseLines());
}

ReturnableLines::ReturnableLines(const DashboardSnapshot& snapshot, PartyKind kind) : kind_(kind) {
  withLines(snapshot, kind, [this](const auto& lines) {
    positions_.reserve(static_cast<std::size_t>(lines.size()));
    qsizetype at = 0;
    for (const TransactionLine& line : lines) {
      // Skipped lines still advance the count: if only the second of three lines is unconfirmed,
      // the positions are 0 and 2.
      if (line.status == ConfirmationStatus::confirmed) positions_.push_back(at);
      ++at;
    }
  });
}

// The pieces are views, so `digits`, the line and the snapshot must stay alive and unchanged while
// they are read.
std::array<QStringView, 6> ReturnableLines::partsOf(const DashboardSnapshot& snapshot, PartyKind kind,
                                                    const TransactionLine& line, Digits& digits) {
  // A line whose medicine is gone from the list is named by its id.
  const std::optional<qsizetype> medicine = snapshot.index().medicineIds().first(line.medicineId);
  return {kind == PartyKind::customer ? shownSaleLineReference(snapshot, line) : line.reference,
          kLabelSeparator,
          medicine ? QStringView(snapshot.medicines().at(*medicine).name) : QStringView(line.medicineId),
          kLabelSeparator,
          digitsOf(line.quantity, digits),
          kOriginally};
}

QString ReturnableLines::textOf(const DashboardSnapshot& snapshot, PartyKind kind, const TransactionLine& line) {
  Digits digits;
  QString text;
  for (const QStringView part : partsOf(snapshot, kind, line, digits)) text += part;
  return text;
}

int ReturnableLines::scan(const DashboardSnapshot& snapshot, const QString& search, int from, int limit,
                          QList<int>& matches) const {
  if (!search.isEmpty()) return texts(snapshot).scan(search, from, limit, matches);
  // Comparing with the remainder avoids overflow in from + limit for a very large limit. With 10
  // lines, from 4 and limit 3 append 4, 5 and 6 and return 7; from 12 appends nothing and returns
  // 12.
  const int end = limit >= size() - from ? size() : from + limit;
  for (int at = from; at < end; ++at) matches.append(at);
  return std::max(end, from);
}

// Searching threads wait in call_once until the index is complete, then read it without a further
// lock.
const TextSearchIndex& ReturnableLines::texts(const DashboardSnapshot& snapshot) const {
  std::call_once(texts_->made, [&] {
    // Counted as a visit of every line, so a test sees it made once.
    writeWork().indexVisited += positions_.size();
    withLines(snapshot, kind_, [&](const auto& lines) {
      texts_->index.reserve(size(), size() * 64);
      for (const qsizetype position : positions_) {
        // The picker's text, written straight into the search buffer.
        Digits digits;
        // One text is appended per position in the same order, so a match's index in the search
        // buffer is also its index in positions_.
        const std::array<QStringView, 6> parts = partsOf(snapshot, kind_, lines.at(position), digits);
        texts_->index.append(parts.data(), parts.size());
      }
    });
  });
  return texts_->index;
}

}  // namespace carvelo
