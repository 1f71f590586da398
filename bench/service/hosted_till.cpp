#include "service/hosted_till.h"

#include "data/local/local_database.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/sync/ledger_v2_incoming.h"
#include "data/sync/ledger_v2_translator_impl.h"
#include "data/sync/sqlite_replica_registry.h"
#include "ledger_wire/uuid.h"
#include "support/owner_grant.h"
#include "support/stored_workspace.h"

#include <stdexcept>
#include <utility>

namespace carvelo::bench {

HostedTill::HostedTill(const QString& path) : path_(path) {
  options_.authorization = std::make_shared<OwnerGrant>();
  options_.translator = ledgerV2Translator();
  options_.replicaRegistry = [](LocalDatabase& database) -> std::unique_ptr<LedgerReplicaRegistry> {
    return std::make_unique<SqliteReplicaRegistry>(database);
  };
  snapshot_ = WorkspaceWriteTransaction::execute(path_, benchWorkspace(), benchNow(), std::nullopt);
  // The till stands in for a device and is not what is measured: its commits need not reach the disk.
  WorkspaceSnapshotCache::instance().run(path_, [this](WorkspaceSnapshotCache::Session& session) {
    session.database().connection().exec("PRAGMA synchronous=OFF");
    // A later run translates from where the file's journal ends.
    sqlite::Statement last =
        session.database().connection().prepare("SELECT coalesce(max(rowid), 0) FROM local_operation");
    last.step();
    translatedRow_ = last.columnInt64(0);
  });
}

std::optional<Json> HostedTill::write(const BusinessCommand& command, const DateTime& now) {
  if (!record(command, now)) return std::nullopt;
  takeRetired();
  return nextIntents(1).at(0);
}

bool HostedTill::record(const BusinessCommand& command, const DateTime& now) {
  SnapshotPtr next;
  try {
    next = WorkspaceWriteTransaction::execute(path_, benchWorkspace(), now, command, std::nullopt, options_);
  } catch (const std::exception& error) {
    refusal_ = error.what();
    return false;
  }
  if (next == snapshot_) return false;
  retired_.push_back(std::exchange(snapshot_, std::move(next)));
  return true;
}

std::vector<Json> HostedTill::nextIntents(std::size_t count) {
  std::vector<std::pair<std::int64_t, Json>> journalled;
  // Through the file's own connection, which keeps the snapshot the process holds for it.
  WorkspaceSnapshotCache::instance().run(path_, [&](WorkspaceSnapshotCache::Session& session) {
    sqlite::Statement read = session.database().connection().prepare(
        "SELECT rowid, payload FROM local_operation WHERE rowid > ? ORDER BY rowid LIMIT ?");
    read.bind(1, translatedRow_).bind(2, static_cast<std::int64_t>(count));
    while (read.step()) journalled.emplace_back(read.columnInt64(0), parseJson(read.columnText(1).toStdString()));
  });
  if (journalled.size() != count) throw std::runtime_error("The till journalled fewer operations than it wrote.");
  std::vector<Json> intents;
  for (const auto& [row, payload] : journalled) {
    intents.push_back(options_.translator->translate(payload).at(0));
    translatedRow_ = row;
  }
  return intents;
}

std::vector<SnapshotPtr> HostedTill::takeRetired() { return std::exchange(retired_, {}); }

void HostedTill::settle(const Json& results) {
  for (const Json& result : results) {
    if (result.at("status") != "accepted")
      throw std::runtime_error("The service answered a conflict: " + result.dump());
  }
  // On the file's own connection: the registry's rows change, the records and the snapshot held for them do not.
  WorkspaceSnapshotCache::instance().run(path_, [&](WorkspaceSnapshotCache::Session& session) {
    SqliteReplicaRegistry registry(session.database());
    sqlite::Transaction transaction(session.database().connection(), sqlite::Transaction::Mode::Immediate);
    for (const Json& result : results) {
      for (const Json& effect : result.at("effects")) registry.accept(effect, true);
    }
    transaction.commit();
  });
}

void HostedTill::applyPulled(const Json& entry) {
  WorkspaceSnapshotCache::instance().run(path_, [&](WorkspaceSnapshotCache::Session& session) {
    LocalDatabase& database = session.database();
    // Not through the inbox, which takes the journal only from the till's checkpoint on: the till never pulled.
    LedgerV2Incoming incoming(&session);
    sqlite::Transaction transaction(database.connection(), sqlite::Transaction::Mode::Immediate);
    incoming.beginPage(database);
    incoming.apply(database, entry);
    incoming.finishPage(database);
    transaction.commit();
    incoming.pageCommitted(database);
  });
  retired_.push_back(
      std::exchange(snapshot_, WorkspaceWriteTransaction::execute(path_, benchWorkspace(), benchNow(), std::nullopt)));
}

Json PushingDevice::operation(const Json& intent) {
  static const QString kNamespace = QStringLiteral("2b0c7a4e-5d1f-4c3b-9e8a-7f6d5c4b3a29");
  ++seq_;
  const QString name = QString::fromStdString(shopId_ + "/" + deviceId_ + "/" + std::to_string(seq_));
  return Json{{"operationId", wire::uuidV5(kNamespace, name).toStdString()},
              {"seq", seq_},
              {"type", intent.at("type")},
              {"payload", intent.at("payload")}};
}

}  // namespace carvelo::bench
