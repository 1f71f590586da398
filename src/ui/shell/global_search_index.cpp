/*
 * Builds one flat list of searchable entries: the pages first, then the medicines, batches,
 * parties and sales of a snapshot if there is one. A query gives back positions in that list, and
 * a position is turned into a label, detail and path on demand. The constructor uses the same
 * conversion to make the search texts, so an entry is found by the words it displays, except
 * batches. A position has meaning only for the index that produced it.
 */
#include "ui/shell/global_search_index.h"

#include "app/location.h"
#include "app/medicine_paths.h"
#include "app/party_paths.h"
#include "core/queries/ledger_view.h"

namespace carvelo {
namespace {

const QString kBullet = QStringLiteral(" \u2022 ");

// The detail is part of the searched text, so the wording here also decides which words find a
// page. Beyond the three fixed texts, a page labelled "Sales" gets "Desktop sales", the bullet and
// the data label.
QString pageDetail(const Destination& destination, const QString& dataLabel) {
  if (destination.code == QLatin1String("D1")) return QStringLiteral("Desktop dashboard");
  if (destination.path == QLatin1String("/analytics")) return QStringLiteral("Desktop business and medicine analytics");
  if (destination.path == QLatin1String("/medicines"))
    return QStringLiteral("Medicine inventory, registration and batches");
  return QStringLiteral("Desktop ") + destination.label.toLower() + kBullet + dataLabel;
}

QString haystackOf(const SearchResult& result) { return (result.label + QLatin1Char(' ') + result.detail).toLower(); }

}  // namespace

GlobalSearchIndex::GlobalSearchIndex(const QList<Destination>& destinations, const ApplicationEnvironment& environment,
                                     SnapshotPtr snapshot)
    : destinations_(destinations), dataLabel_(environment.dataLabel()), snapshot_(std::move(snapshot)) {
  for (int i = 0; i < destinations_.size(); ++i) candidates_.push_back({Kind::page, i, {}});
  // Pages are the first candidates, so a page's index is also its position, which is what result()
  // expects.
  for (Candidate& page : candidates_) page.haystack = haystackOf(result(page.index));
  firstRecord_ = static_cast<int>(candidates_.size());
  if (!snapshot_) return;

  // The entry has to be in the list before its text is made, because result() looks it up by
  // position, here size() - 1.
  const auto add = [this](Kind kind, int index) {
    candidates_.push_back({kind, index, {}});
    candidates_.back().haystack = haystackOf(result(static_cast<int>(candidates_.size()) - 1));
  };
  for (int i = 0; i < snapshot_->medicines().size(); ++i) add(Kind::medicine, i);
  const auto& batches = snapshot_->batches();
  for (int i = 0; i < batches.size(); ++i) {
    // A batch without its medicine has no details page to open; a batch is
    // found by its number only.
    if (!batches[i].medicineId) continue;
    candidates_.push_back({Kind::batch, i, batches[i].batchNumber.toLower()});
  }
  const LedgerView ledger(snapshot_);
  // Both kinds share one list, so with 3 customers the first supplier has index 3. It must be
  // filled before the loop below, since result() reads it.
  parties_ = ledger.parties(PartyKind::customer) + ledger.parties(PartyKind::supplier);
  for (int i = 0; i < parties_.size(); ++i) add(Kind::party, i);
  for (int i = 0; i < snapshot_->sales().size(); ++i) add(Kind::sale, i);
}

std::vector<int> GlobalSearchIndex::match(const QString& query) const {
  const QString q = query.trimmed().toLower();
  // Every text contains the empty string, so only this bound keeps a blank query to the pages.
  const int end = q.isEmpty() ? firstRecord_ : static_cast<int>(candidates_.size());
  std::vector<int> positions;
  for (int i = 0; i < end; ++i) {
    if (candidates_[i].haystack.contains(q)) positions.push_back(i);
  }
  return positions;
}

// The position is not range-checked; it must come from match() on this same index.
SearchResult GlobalSearchIndex::result(int position) const {
  const Candidate& candidate = candidates_[position];
  switch (candidate.kind) {
    case Kind::page: {
      const Destination& destination = destinations_[candidate.index];
      return {destination.label, pageDetail(destination, dataLabel_), destination.path};
    }
    case Kind::medicine: {
      const Medicine& medicine = snapshot_->medicines()[candidate.index];
      return {medicine.name,
              medicine.generic + kBullet + medicine.manufacturer + QStringLiteral(" \u2022 Medicine details"),
              medicinePath(medicine.id)};
    }
    case Kind::batch: {
      const MedicineBatch& batch = snapshot_->batches()[candidate.index];
      // The constructor leaves out batches without a medicineId, so the optional has a value here.
      return {batch.medicineName + QStringLiteral(" \u2014 ") + batch.batchNumber, QStringLiteral("Batch details"),
              locationWithQuery(medicinePath(*batch.medicineId), {{QStringLiteral("batchId"), batch.id}})};
    }
    case Kind::party: {
      const Party& party = parties_[candidate.index];
      const bool customer = party.kind == PartyKind::customer;
      return {party.name, (customer ? QStringLiteral("customer") : QStringLiteral("supplier")) + kBullet + party.phone,
              partyAccountPath(party.kind, party.id)};
    }
    case Kind::sale: {
      const Sale& sale = snapshot_->sales()[candidate.index];
      return {sale.displayInvoice(), sale.customer + QStringLiteral(" \u2022 Invoice \u2022 ") + dataLabel_,
              locationWithQuery(QStringLiteral("/invoices"), {{QStringLiteral("saleId"), sale.id}})};
    }
  }
  return {};
}

QList<SearchResult> globalSearchResults(const QString& query, const QList<Destination>& destinations,
                                        const ApplicationEnvironment& environment, const SnapshotPtr& snapshot) {
  // Each call builds the whole index again; the results hold their own strings and outlive it.
  const GlobalSearchIndex index(destinations, environment, snapshot);
  QList<SearchResult> results;
  for (int position : index.match(query)) results.append(index.result(position));
  return results;
}

}  // namespace carvelo
