#pragma once

#include "core/support/json.h"
#include "data/local/local_database.h"
#include "data/local/workspace_test_support.h"

#include <QString>
#include <QStringList>

namespace carvelo::testing {

// The pharmacy of `seedPharmacy` on a replica bootstrapped from the service.
inline void seedHostedReplica(const QString& path) {
  seedPharmacy(path);
  LocalDatabase::open(path).connection().exec("INSERT INTO bootstrap_state(id,status) VALUES(1,'ready')");
}

// Journals `command` for the service (or keeps it as a draft) on the
// hosted replica at `path`, as the owner's write at `now`.
inline void journalForService(const QString& path, const LocalCommand& command, const DateTime& now,
                              bool draftOnly = false, const LocalWorkspace& workspace = shopA()) {
  WorkspaceWriteOptions options;
  options.authorization = std::make_shared<GrantDouble>("owner");
  options.translator = std::make_shared<TranslatorDouble>();
  options.serverConfirmed = true;
  options.draftOnly = draftOnly;
  WorkspaceWriteTransaction::execute(path, workspace, now, command, std::nullopt, options);
}

// What the service made of an operation, as one sync cycle records it.
enum class SyncVerdict {
  skipped,             // the cycle never ran: still blocked
  acceptedNotApplied,  // acknowledged, its wire part not yet back through the inbox
  confirmed,           // acknowledged and echoed back
  rejected,            // acknowledged as a conflict
};

// Records `verdict` for every blocked operation of the file, as the sync
// would: one wire part each, its acknowledgment, and for a confirmed one the
// echo in the inbox. A rejection carries `conflictCode` and `effects`.
inline QStringList settleBlocked(const QString& path, SyncVerdict verdict,
                                 const QString& conflictCode = QStringLiteral("INSUFFICIENT_STOCK"),
                                 const Json& effects = Json::array()) {
  LocalDatabase database = LocalDatabase::open(path);
  auto& connection = database.connection();
  QStringList settled;
  {
    auto blocked = connection.prepare("SELECT operation_id FROM outbox WHERE state='blocked' ORDER BY local_sequence");
    while (blocked.step()) settled.append(blocked.columnText(0));
  }
  if (verdict == SyncVerdict::skipped) return settled;
  const bool rejected = verdict == SyncVerdict::rejected;
  for (const QString& operation : settled) {
    const QString wireId = QStringLiteral("wire-") + operation;
    Json acknowledgment{{"status", rejected ? "conflict" : "accepted"}, {"effects", effects}};
    if (rejected) acknowledgment["conflictCode"] = conflictCode.toStdString();
    connection.exec("BEGIN IMMEDIATE");
    connection.prepare("UPDATE outbox SET state=? WHERE operation_id=?")
        .bind(1, rejected ? QStringLiteral("conflict") : QStringLiteral("accepted"))
        .bind(2, operation)
        .run();
    connection
        .prepare(
            "INSERT INTO wire_outbox(sequence,wire_id,local_operation_id,part_index,part_count,operation,state,"
            "acknowledgment) VALUES((SELECT coalesce(max(sequence),0)+1 FROM wire_outbox),?,?,0,1,'{}',?,?)")
        .bind(1, wireId)
        .bind(2, operation)
        .bind(3, rejected ? QStringLiteral("conflict") : QStringLiteral("accepted"))
        .bind(4, QString::fromStdString(acknowledgment.dump()))
        .run();
    if (verdict == SyncVerdict::confirmed) {
      connection
          .prepare(
              "INSERT INTO inbox(operation_id,cursor,body,applied_at) "
              "VALUES(?,(SELECT coalesce(max(cursor),0)+1 FROM inbox),'{}','2026-11-10T06:00:01.000Z')")
          .bind(1, wireId)
          .run();
    }
    connection.exec("COMMIT");
  }
  return settled;
}

}  // namespace carvelo::testing
