/*
 * Builds the stock table and the transactions table in the same two steps: collect light picks
 * that hold a source, a day index and a list position, then let rows() pass the picks to a
 * callback that writes the cells. The pick loops drop what the alert rules or the dates exclude,
 * and the callbacks drop what the id filter excludes. Transactions mixes stock movements with
 * unconfirmed sale and purchase lines that no movement names, and shows their references through
 * issuedReference. Positions stay valid because each callback reads the same snapshot lists that
 * its picks came from.
 */
#include "core/queries/record_view_builder.h"

#include <QSet>
#include <array>
#include <vector>

#include "core/formatting/counts.h"
#include "core/queries/medicine_details.h"
#include "core/records/calendar.h"
#include "core/records/shown_reference.h"
#include "core/records/snapshot_index.h"
#include "core/support/wide_int.h"

namespace carvelo {

// A row names a sale by its issued number; a return's movement names its sale the same way.
const QString& RecordViewBuilder::issuedReference(const QString& reference) {
  // Getting the very same object back is taken as "no sale found", so addresses are compared here,
  // not texts. The return's text is a local value, so owned() has to take it before a reference
  // can leave this method.
  const QString& sale = shownSaleReference(snapshot_.index(), reference);
  if (&sale != &reference) return sale;
  std::optional<QString> returned = shownReturnReference(snapshot_.index(), reference);
  return returned ? *owned(std::move(*returned)) : reference;
}

void RecordViewBuilder::stock(bool alertsOnly) {
  const DateTime today = inventoryDay(snapshot_.referenceDate());
  const auto& batches = snapshot_.batches();
  std::vector<Pick> picks;
  picks.reserve(static_cast<std::size_t>(batches.size()));
  for (qsizetype i = 0; i < batches.size(); ++i) {
    const MedicineBatch& batch = batches.at(i);
    if (alertsOnly) {
      // An empty batch raises no alert, even when it has expired.
      if (batch.quantity == 0) continue;
      const BatchLifecycle lifecycle(batch, today);
      // Without includeAllStocked only expired or near-expiry batches stay: 5 days left stays, -2
      // stays, a year left is dropped. The sign test is needed because nearExpiry() is also false
      // for expired batches.
      if (!options_.includeAllStocked && lifecycle.remainingDays() >= 0 && !lifecycle.nearExpiry()) {
        continue;
      }
    }
    picks.push_back({0, days_.indexOf(batch.expiresAt), i});
  }
  // Opening balances plus confirmed movements, by batch position.
  const std::vector<Int128>& ledgerUnits = snapshot_.index().batchFacts().history;
  const std::array<std::uint32_t, 3> fixedStatus{fixed(QStringLiteral("Out of stock")),
                                                 fixed(QStringLiteral("Healthy")), fixed(QStringLiteral("Low stock"))};

  rows(picks, Order::oldestFirst, 3, [&](const Pick& pick) {
    const MedicineBatch& batch = batches.at(pick.index);
    const RowIds ids{&batch.id, batch.medicineId ? &*batch.medicineId : nullptr, &batch.id};
    if (!idsKept(ids)) return;

    const BatchLifecycle lifecycle(batch, today);
    const std::int64_t remaining = lifecycle.remainingDays();
    const bool expired = remaining < 0;
    const std::int64_t physical = batch.quantity;
    // Expiry moves the units from sellable to expired while physical keeps them: 40 units with -1
    // days left give physical 40, sellable 0 and expired 40. On the expiry day itself remaining is
    // 0 and all 40 are still sellable.
    const std::int64_t sellable = (batch.quantity < 1 || expired) ? 0 : batch.quantity;
    const std::int64_t expiredUnits = expired ? batch.quantity : 0;

    std::uint32_t status = 0;
    switch (batchInventoryStatus(batch, today)) {
      case InventoryStatus::outOfStock:
        status = fixedStatus[0];
        break;
      case InventoryStatus::expired:
        // An expired batch has a negative remaining, so the sign is turned: -3 is passed on as 3
        // days.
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
    // Looked up by the batch's list position and not by row order, so sorting the picks does no
    // harm. A stored quantity of 40 against 38 ledger units is marked MISMATCH, and the row still
    // shows the stored 40.
    const Int128 units = ledgerUnits[static_cast<std::size_t>(pick.index)];
    add({text(batch.medicineName + QStringLiteral(" / ") + batch.batchNumber), day(days_.indexOf(batch.manufacturedAt)),
         day(pick.day), number(physical), number(sellable), status, number(remaining),
         text(int128ToString(units) +
              (units == batch.quantity ? QStringLiteral(" · Reconciled") : QStringLiteral(" · MISMATCH")))},
        ids, {physical, sellable, expiredUnits});
  });
}

// A movement gives one row. A sale or purchase line gives a row of its own only while it is
// unconfirmed and no movement names it, so the same line is not listed twice.
void RecordViewBuilder::transactions() {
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
    // This has to run before the day check: a movement outside the shown days still marks its line
    // as posted, and without that the line would come back as a "not posted" row.
    if (movement.lineId && !unconfirmedLines.isEmpty() && unconfirmedLines.contains(*movement.lineId)) {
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
  // A sale's movements and lines take the sale's place.
  orderByIssue(picks, [&](const Pick& pick) -> std::optional<std::int64_t> {
    if (pick.source == movementRow) return issueOrderOf(snapshot_.index(), movements.at(pick.index));
    // Purchase lines have no issue number to offer; movements and sale lines get theirs through
    // the index.
    return pick.source == saleLineRow ? issueOrderOf(snapshot_.index(), saleLines.at(pick.index)) : std::nullopt;
  });

  const std::uint32_t confirmed = fixed(QStringLiteral("Confirmed"));
  // Indexed by the numeric value of MovementKind, as the next array is by ConfirmationStatus, so
  // the entries must keep the order of the enums.
  const std::array<std::uint32_t, 3> kinds{fixed(toName(MovementKind::purchase)), fixed(toName(MovementKind::sale)),
                                           fixed(toName(MovementKind::adjustment))};
  // The confirmed entry only fills its slot: confirmed movements take the plain text, and
  // confirmed lines are not picked.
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
      // Read through snapshot_ again because the local list references end with this call, while
      // the callback may run later.
      const StockMovement& movement = snapshot_.stockMovements().at(pick.index);
      const RowIds ids{&movement.id, &movement.medicineId, &movement.batchId,
                       movement.lineId ? &*movement.lineId : nullptr, nullptr};
      if (filtered && !idsKept(ids)) return;
      const bool isConfirmed = movement.status == ConfirmationStatus::confirmed;
      // An unconfirmed movement still shows its quantity in the change column but brings 0 as its
      // figure: a pending 12 is displayed and counts as 0.
      addRow(ids, {isConfirmed ? movement.quantity : 0}, [&] {
        const auto [medicineOf, batchOf] = medicineAndBatch(movement.medicineId, movement.batchId);
        return Cells{day(pick.day),
                     shown(issuedReference(movement.reference), lastReference_),
                     medicineOf.text,
                     batchOf.text,
                     kinds[static_cast<std::size_t>(movement.kind)],
                     change(movement.quantity),
                     isConfirmed ? confirmed : excluded[static_cast<std::size_t>(movement.status)]};
      });
      return;
    }
    // The cast gives both branches one common type, so the line is bound by reference whichever
    // list it comes from.
    const TransactionLine& line = pick.source == saleLineRow
                                      ? static_cast<const TransactionLine&>(snapshot_.saleLines().at(pick.index))
                                      : snapshot_.purchaseLines().at(pick.index);
    // The row's own id is made once, with the row.
    const bool textsOnly = writing_ == Writing::texts;
    // Line L7 gets the row id unposted:L7, while its plain id goes into the line slot.
    const RowIds ids{textsOnly ? nullptr : owned(QStringLiteral("unposted:") + line.id), &line.medicineId,
                     &line.batchId, &line.id, nullptr};
    if (!idsKept(ids)) return;
    // Nothing was posted for this line, so its figure is 0 whatever quantity it holds.
    addRow(ids, {0}, [&] {
      return Cells{day(pick.day),
                   shown(issuedReference(line.reference), lastReference_),
                   medicine(line.medicineId).text,
                   batch(line.batchId).text,
                   pick.source == saleLineRow ? saleRecord : purchaseRecord,
                   notPosted,
                   excluded[static_cast<std::size_t>(line.status)]};
    });
  };
  rows(picks, Order::newestFirst, 1, write, Texts::later);
}

}  // namespace carvelo
