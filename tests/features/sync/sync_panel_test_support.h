#pragma once

#include "app/app_scope.h"
#include "app/local_sync_reads.h"
#include "app/session/identity_sources.h"
#include "data/hosted/identity_test_support.h"
#include "data/hosted/scripted_http_client.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/workspace_snapshot_cache.h"
#include "data/local/workspace_test_support.h"
#include "support/memory_secure_store.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace carvelo::testing {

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
    // The reads run on detached threads over the folder below: a test that
    // ended with one in flight removed the folder under it and let the
    // process exit while it still ran.
    waitUntil([this] {
      return std::all_of(started_->begin(), started_->end(), [](const auto& finished) { return finished(); });
    });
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
          .identity = identitySessionProvider(identity)});
    }
    return *scope_;
  }

  // The scope's reads, counting the provisioning runs; every call is kept
  // so that the test ends only after its worker did.
  LocalSyncReads reads() {
    LocalSyncReads reads = *localSyncReadsOf(scope());
    reads.status = tracked(reads.status);
    reads.evidence = tracked(reads.evidence);
    reads.prepareReview = tracked(reads.prepareReview);
    reads.provision = tracked(std::function<QFuture<void>()>([inner = reads.provision, count = provisions_] {
      ++*count;
      return inner();
    }));
    return reads;
  }

  template <typename R, typename... Args>
  std::function<QFuture<R>(Args...)> tracked(std::function<QFuture<R>(Args...)> call) {
    return [call = std::move(call), started = started_](Args... args) {
      QFuture<R> future = call(args...);
      started->push_back([future] { return future.isFinished(); });
      return future;
    };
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
  std::shared_ptr<std::vector<std::function<bool()>>> started_ = std::make_shared<std::vector<std::function<bool()>>>();
};

}  // namespace carvelo::testing
