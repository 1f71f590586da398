#pragma once

#include "core/engine/trade_fixture.h"
#include "core/support/errors.h"
#include "data/auth/authorized_workspace.h"
#include "data/auth/offline_grant_exception.h"
#include "data/ledger_replica_registry.h"
#include "data/ledger_v2_translator.h"
#include "data/local/local_database.h"
#include "data/local/snapshot_mapper.h"
#include "data/local/sqlite.h"
#include "data/local/workspace_write_transaction.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace carvelo::testing {

// 11:45 in Kathmandu on the fixture's reference day.
inline DateTime workspaceNow() { return DateTime::utc(2026, 11, 10, 6, 0); }

inline LocalWorkspace shopA() { return LocalWorkspace{QStringLiteral("shop-a"), QStringLiteral("actor-1")}; }

// One medicine in one batch of ten, a supplier and a registered customer.
inline SnapshotPtr pharmacy() {
  TradeWorld world;
  world.medicine("m1", "Paracetamol");
  MedicineBatch& batch = world.batch("b1", "m1", 10);
  batch.medicineName = "Paracetamol";
  batch.lowStockThreshold = 5;
  world.supplier("s1");
  world.customer("c1", "Asha");
  return world.build();
}

inline CreateSaleCommand saleOf(std::int64_t quantity, const QString& key = QStringLiteral("k1"),
                                std::int64_t paidMinor = -1) {
  return CreateSaleCommand{key,
                           "INV-" + key,
                           "Asha",
                           QStringLiteral("c1"),
                           {{"m1", quantity, 100}},
                           paidMinor < 0 ? quantity * 100 : paidMinor,
                           0,
                           std::nullopt,
                           std::nullopt};
}

// A new medicine, zinc, with one batch of `quantity`.
inline RegisterMedicineCommand zincRegistration(std::int64_t quantity = 3) {
  RegisterMedicineCommand command;
  command.medicine = MedicineDraft{.name = "Zinc 20", .mrpMinor = 500, .currentSellingPriceMinor = 400};
  command.batch = BatchDraft{.batchNumber = "Z-1",
                             .manufacturedAt = DateTime::utc(2026, 1, 1),
                             .expiresAt = DateTime::utc(2028, 1, 1),
                             .initialQuantity = quantity,
                             .purchaseRateMinor = 200};
  return command;
}

// A verified authorization that grants one role and records its checks.
class GrantDouble : public VerifiedCommandAuthorization {
 public:
  explicit GrantDouble(QString role, QString type = {}) : role_(std::move(role)), type_(std::move(type)) {}

  QString commandType() const override { return type_; }
  QString grantRole() const override { return role_; }
  std::int64_t grantExpiry() const override { return std::numeric_limits<std::int64_t>::max(); }
  void check(const QString& commandType, const QString& actorId, const QString& deviceId,
             const QString& shopId) const override {
    std::lock_guard lock(mutex_);
    checks_.append(QStringList{commandType, actorId, deviceId, shopId});
    if (denial_) throw OfflineGrantException(*denial_);
  }

  void deny(const QString& code) { denial_ = code; }
  QList<QStringList> checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }

 private:
  QString role_;
  QString type_;
  std::optional<QString> denial_;
  mutable std::mutex mutex_;
  mutable QList<QStringList> checks_;
};

// Registers one identity and answers with what it was given.
class RecordingRegistry : public LedgerReplicaRegistry {
 public:
  explicit RecordingRegistry(LocalDatabase& database) : database_(database) {}
  std::optional<Json> capture(const ReplicaWrite& write) override {
    database_.connection().exec("INSERT INTO sync_entity(collection,local_id,global_id) VALUES('sales','x','g')");
    return Json{{"deviceId", "d"},
                {"type", write.commandType.toStdString()},
                {"payloadKey", write.payload.value("idempotencyKey", Json())},
                {"effects", write.recordEffects.size()}};
  }
  std::optional<SyncEntity> entity(const QString&, const QString&) override { return std::nullopt; }
  std::optional<SyncEntity> byGlobal(const QString&, const QString&) override { return std::nullopt; }
  QString local(const QString&, const QString&) override { return {}; }
  QString global(const QString&) override { return {}; }
  QString ensureIncoming(const QString&, const QString&) override { return {}; }
  Acceptance accept(const Json&, bool) override { return Acceptance::accepted; }

 private:
  LocalDatabase& database_;
};

// Translates every operation into its type, or refuses with `refusal`.
class TranslatorDouble : public LedgerV2Translator {
 public:
  std::optional<UnsupportedSyncOperation> refusal;
  Json translate(const Json& payload) const override {
    if (refusal) throw *refusal;
    return Json::array({payload.at("type")});
  }
};

// The smallest logo the ledger engine accepts: a PNG header of a 1 x 1 image.
inline QString pngLogo() {
  return QString::fromLatin1((QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                              QByteArray::fromHex("0000000100000001") + QByteArray(8, '\0'))
                                 .toBase64());
}

// What a pragma of the connection reads as ("PRAGMA cache_size").
inline std::int64_t pragmaValue(sqlite::Connection& connection, const char* pragma) {
  sqlite::Statement read = connection.prepare(pragma);
  read.step();
  return read.columnInt64(0);
}

// A read-only connection to look into a workspace file. It waits for a lock
// as the program's own connections do: a log copied in the background opens
// and closes a connection of its own, and a look without a wait could find
// the file locked for that moment.
inline sqlite::Connection openForInspection(const QString& path) {
  sqlite::Connection connection = sqlite::Connection::open(path, sqlite::Connection::kReadOnly);
  connection.exec("PRAGMA busy_timeout = 10000");
  return connection;
}

// Read-only inspection of a workspace file.
class Inspector {
 public:
  explicit Inspector(const QString& path) : connection_(openForInspection(path)) {}

  std::int64_t count(const char* sql) {
    auto query = connection_.prepare(sql);
    return query.step() ? query.columnInt64(0) : -1;
  }
  // The first column of every row.
  QStringList texts(const char* sql) {
    auto query = connection_.prepare(sql);
    QStringList values;
    while (query.step()) values.append(query.isNull(0) ? QStringLiteral("<null>") : query.columnText(0));
    return values;
  }
  QString text(const char* sql) {
    const QStringList values = texts(sql);
    return values.isEmpty() ? QString() : values.first();
  }

 private:
  sqlite::Connection connection_;
};

// Provisions the file at `path` for shop-a with a first read, then stores
// the pharmacy's records directly.
inline void seedPharmacy(const QString& path) {
  WorkspaceWriteTransaction::execute(path, shopA(), workspaceNow(), std::nullopt);
  LocalDatabase database = LocalDatabase::open(path);
  SnapshotMapper(database).write(*pharmacy());
}

// Expects a plain error of type E with exactly this sentence.
template <typename E>
void expectError(const std::function<void()>& call, const QString& message) {
  try {
    call();
    ADD_FAILURE() << "no failure; expected " << message.toStdString();
  } catch (const E& error) {
    EXPECT_EQ(error.message(), message);
  }
}

}  // namespace carvelo::testing
