#pragma once

#include "app/application_environment.h"
#include "app/destinations.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"

#include <QList>
#include <QString>

#include <vector>

namespace carvelo {

// One thing the global search can open.
struct SearchResult {
  QString label;
  QString detail;
  QString path;  // a location: path with an optional query

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// Every page, then (for a non-blank query and a snapshot) the medicines,
// batches by number, customers, suppliers and sales whose "label detail"
// contains the query, ignoring case. Built once per snapshot: a query only
// scans the lower-cased texts, and a result is spelled out when shown.
class GlobalSearchIndex {
 public:
  GlobalSearchIndex(const QList<Destination>& destinations, const ApplicationEnvironment& environment,
                    SnapshotPtr snapshot);

  const SnapshotPtr& snapshot() const { return snapshot_; }
  // Positions of the matching candidates, in their order.
  std::vector<int> match(const QString& query) const;
  SearchResult result(int position) const;

 private:
  enum class Kind { page, medicine, batch, party, sale };
  struct Candidate {
    Kind kind;
    int index;         // into the list of its kind
    QString haystack;  // what the query must be part of, lower-cased
  };

  QList<Destination> destinations_;
  QString dataLabel_;
  SnapshotPtr snapshot_;
  QList<Party> parties_;
  int firstRecord_ = 0;
  std::vector<Candidate> candidates_;
};

// The whole result list at once; for small callers and checks.
QList<SearchResult> globalSearchResults(const QString& query, const QList<Destination>& destinations,
                                        const ApplicationEnvironment& environment, const SnapshotPtr& snapshot);

}  // namespace carvelo
