#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/support/json.h"
#include "service/store/pg_connection.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Whether the replicas of one shop and the service's ledger hold the same
// records.
namespace carvelo::testing {

// One replica file, as the app would read it now (it may be open in a
// session meanwhile).
struct Replica {
  QString name;  // for the failure messages
  QString path;
};

// The snapshot stored in the replica file.
SnapshotPtr snapshotOf(const QString& path);

// The replicas hold equal snapshots (the same records, in the same order,
// with the same ledger maps), and each holds every record of the shop's
// ledger on the service, normalised to local form through its own
// identities, at the version the service holds, and registers no record
// the service does not hold.
void expectSameRecords(pg::Connection& service, const std::string& shopId, const std::vector<Replica>& replicas);

// The lines of `sql` on the replica file, its columns joined by tabs.
QStringList replicaRows(const QString& path, const char* sql);

}  // namespace carvelo::testing
