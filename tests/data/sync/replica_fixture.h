#pragma once

#include "core/support/errors.h"
#include "data/local/local_database.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "data/local/workspace_write_transaction.h"
#include "data/sync/durable_inbox.h"
#include "data/sync/ledger_review_required.h"
#include "data/sync/ledger_v2_incoming.h"
#include "data/sync/sqlite_replica_registry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace carvelo::testing {

inline const DateTime kPageTime = DateTime::utc(2026, 12, 16, 4, 5, 6);

// A provisioned replica file; pages are applied on the file's cached
// connection, as the sync cycle does.
class ReplicaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    useFile(QStringLiteral("replica.sqlite"));
  }

  void useFile(const QString& name) {
    path_ = dir_.filePath(name);
    WorkspaceWriteTransaction::execute(path_, shopA(), workspaceNow(), std::nullopt);
  }

  const QString& path() const { return path_; }

  // With `incremental` the page check starts from the process's snapshot
  // of the file; otherwise it reads every row.
  void applyPage(const Json& page, bool incremental = true) {
    WorkspaceSnapshotCache::instance().run(path_, [&](WorkspaceSnapshotCache::Session& session) {
      LedgerV2Incoming incoming(incremental ? &session : nullptr);
      DurableInbox(session.database(), incoming).applyPage(page, kPageTime);
    });
  }

  // The failure of applying the page: "<kind>: <message>", or "" when it applied.
  std::string outcome(const Json& page, bool incremental = true) {
    try {
      applyPage(page, incremental);
      return "";
    } catch (const LedgerReviewRequired& error) {
      return "review: " + error.message().toStdString();
    } catch (const FormatError& error) {
      return "format: " + error.message().toStdString();
    } catch (const CarveloError& error) {
      return "error: " + error.message().toStdString();
    } catch (const std::exception& error) {
      return std::string("failure: ") + error.what();
    }
  }

  // A local write through the workspace transaction, with the registry.
  SnapshotPtr write(const LocalCommand& command) {
    WorkspaceWriteOptions options;
    options.authorization = std::make_shared<GrantDouble>("owner");
    options.replicaRegistry = sqliteReplicaRegistryFactory();
    return WorkspaceWriteTransaction::execute(path_, shopA(), workspaceNow(), command, std::nullopt, options);
  }

  // Runs `use` on the file's connection inside a transaction of its own.
  void withDatabase(const std::function<void(LocalDatabase&)>& use) {
    WorkspaceSnapshotCache::instance().run(path_, [&](WorkspaceSnapshotCache::Session& session) {
      sqlite::Transaction transaction(session.database().connection(), sqlite::Transaction::Mode::Immediate);
      use(session.database());
      transaction.commit();
    });
  }

  // Every row the replica keeps for sync and business, as one text.
  std::string state() {
    static const char* const tables[] = {"metadata",    "sync_checkpoint",  "inbox",          "conflict",
                                         "sync_entity", "ledger_map",       "party_identity", "supplier",
                                         "party",       "medicine",         "batch",          "opening_stock",
                                         "sale",        "sale_line",        "movement",       "receipt",
                                         "expense",     "expense_reversal", "payment",        "purchase"};
    sqlite::Connection connection = openForInspection(path_);
    std::string text;
    for (const char* table : tables) {
      sqlite::Statement rows = connection.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(table));
      text += std::string(table) + ":\n";
      while (rows.step()) {
        for (int c = 0; c < rows.columnCount(); ++c)
          text += (rows.isNull(c) ? "<null>" : rows.columnText(c).toStdString()) + "|";
        text += "\n";
      }
    }
    return text;
  }

  QString text(const QString& sql) { return Inspector(path_).text(sql.toUtf8().constData()); }

 private:
  QTemporaryDir dir_;
  QString path_;
};

}  // namespace carvelo::testing
