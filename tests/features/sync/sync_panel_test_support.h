#pragma once

#include "app/app_scope.h"
#include "app/local_sync_reads.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/memory_secure_store.h"
#include "data/hosted/scripted_http_client.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace carvelo::testing {

// The build values of a valid identity project.
inline HostedBuildValues identityValues() {
  HostedBuildValues values;
  values.firebaseProjectId = QStringLiteral("carvelo-prod");
  values.firebaseWebApiKey = QStringLiteral("AIzaTestKey_0123456789-abcdefghijklmno");
  values.identityAccountsHost = QStringLiteral("accounts.carvelo.test");
  values.identityTokenHost = QStringLiteral("token.carvelo.test");
  values.identityIssuerHost = QStringLiteral("issuer.carvelo.test");
  return values;
}

// A scope over a workspace database file in a folder of its own, with an
// identity project whose service is scripted.
class SyncPanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureWidgetApplication();
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("workspace.sqlite"));
  }

  void TearDown() override {
    scope_.reset();
    settleEvents();
    WorkspaceSnapshotCache::instance().clear();
  }

  // The scope; `configured` false leaves the identity project unset.
  AppScope& scope(bool configured = true) {
    if (!scope_) {
      IdentitySourceOverrides identity;
      identity.values = configured ? identityValues() : HostedBuildValues();
      identity.secureStore = secureStore_;
      identity.httpClient = [client = client_] { return client; };
      identity.clock = [] { return kTestInstant; };
      scope_ = std::make_unique<AppScope>(AppScopeOverrides{
          .environment =
              ApplicationEnvironment(ApplicationMode::local, QStringLiteral("shop-a"), QStringLiteral("actor-1")),
          .repository = std::make_shared<SqliteBusinessRepository>(path_, shopA()),
          .identity = identity});
    }
    return *scope_;
  }

  // The scope's reads, counting the provisioning runs.
  LocalSyncReads reads() {
    LocalSyncReads reads = *localSyncReadsOf(scope());
    reads.provision = [inner = reads.provision, count = provisions_] {
      ++*count;
      return inner();
    };
    return reads;
  }

  void provision() { WorkspaceWriteTransaction::execute(path_, shopA(), workspaceNow(), std::nullopt); }

  void sql(const char* statements) { LocalDatabase::open(path_).connection().exec(statements); }

  int provisions() const { return *provisions_; }

  QTemporaryDir dir_;
  QString path_;
  std::shared_ptr<ScriptedHttpClient> client_ = std::make_shared<ScriptedHttpClient>();
  std::shared_ptr<MemorySecureStore> secureStore_ = std::make_shared<MemorySecureStore>();
  std::unique_ptr<AppScope> scope_;
  std::shared_ptr<int> provisions_ = std::make_shared<int>(0);
};

}  // namespace carvelo::testing
