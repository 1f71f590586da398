/*
 * Checks the short sync status text, from the pure functions that word it to the source object
 * that keeps it current. The source asks a reader for outbox counts, and a dashboard reload makes
 * it ask again; the offline state comes from a callback or from the signed-in session. The
 * fixture's reader hands out results that stay pending until a test completes or fails them, so
 * the order of answers is under the test's control.
 */
#include "ui/shell/sync_status_label.h"

#include "features/access/fake_workspace_access_session.h"
#include "ui/shell/shell_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace sync_status_label_test {

// An absent summary means the count is unknown and reads "Sync", while an empty one means nothing
// waits and reads "All sent". Pending 2 and blocked 3 make 5; the 9 accepted rows are left out. A
// negative count is treated as nothing waiting.
TEST(DescribeSync, WaitingCountsAreThePendingAndBlockedRows) {
  struct Case {
    std::optional<OutboxSummary> summary;
    bool offline;
    const char* text;
  };
  const OutboxSummary fiveWaiting{{"pending", 2}, {"blocked", 3}, {"accepted", 9}};
  const OutboxSummary settled{{"accepted", 4}, {"conflict", 1}, {"rejected", 2}};
  const Case cases[] = {
      {std::nullopt, false, "Sync"},
      {OutboxSummary{}, false, "All sent"},
      {settled, false, "All sent"},
      {fiveWaiting, false, "5 waiting"},
      {OutboxSummary{{"blocked", 1}}, false, "1 waiting"},
      {OutboxSummary{{"pending", -3}}, false, "All sent"},
      {std::nullopt, true, "Offline"},
      {settled, true, "Offline"},
      {fiveWaiting, true, "Offline \u00b7 5 waiting"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeSync(c.summary, c.offline), QString::fromUtf8(c.text)) << c.text;
}

// A waiting row and the offline flag are passed in on purpose: outside sync mode neither may
// change the text.
TEST(SyncStatusLabel, OutsideSyncTheModesDataLabel) {
  for (auto [mode, text] :
       {std::pair{ApplicationMode::demo, "Demo data"}, std::pair{ApplicationMode::local, "Local data"},
        std::pair{ApplicationMode::emptyTest, "Isolated SQLite"}}) {
    const ApplicationEnvironment environment(mode, QString(), QString());
    EXPECT_EQ(syncStatusLabel(environment, OutboxSummary{{"pending", 1}}, true), QString::fromUtf8(text));
  }
}

class SyncStatusLabelSourceTest : public ::testing::Test {
 protected:
  int reads = 0;
  // Holds the result of the latest read. Each new read replaces it, so a test that still needs an
  // earlier one must copy it first.
  std::optional<testing::PendingResult<OutboxSummary>> next;

  // The returned function captures the fixture and counts its calls. It returns a future that is
  // still pending, which lets a test look at the label while a count is running.
  OutboxReader reader() {
    return [this](const AppScope&) -> std::optional<QFuture<OutboxSummary>> {
      ++reads;
      next.emplace();
      return next->future();
    };
  }
};

// The reader is supplied but must not be called, which the count of 0 proves.
TEST_F(SyncStatusLabelSourceTest, DemoModeTouchesNoDatabase) {
  auto scope = testing::makeScope(std::make_shared<testing::FixedRepository>());
  SyncStatusLabelSource source(*scope, {}, reader());
  testing::shellSettle();
  EXPECT_EQ(source.text(), QStringLiteral("Demo data"));
  EXPECT_EQ(reads, 0);
}

TEST_F(SyncStatusLabelSourceTest, SyncModeCountsAndRecountsAfterEveryReload) {
  auto scope = testing::makeScope(std::make_shared<testing::FixedRepository>(), ApplicationMode::sync);
  bool offline = false;
  // The callback captures the local flag by reference, so the change further down reaches the
  // source without building a new one.
  SyncStatusLabelSource source(
      *scope, [&] { return offline; }, reader());
  EXPECT_EQ(source.text(), QStringLiteral("Sync"));
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  // Set once the source has asked for a count, so it is checked before being dereferenced.
  ASSERT_TRUE(next);
  next->complete({{"pending", 2}, {"blocked", 3}});
  ASSERT_TRUE(testing::waitUntil([&] { return source.text() == QStringLiteral("5 waiting"); }));

  // A reload: while recounting the label reads as unknown.
  const int before = reads;
  scope->dashboardProvider().invalidate();
  scope->dashboardProvider().value();
  // Checked without settling: the new count has to be requested, and the old "5 waiting" dropped,
  // by the time value() returns.
  EXPECT_GT(reads, before);
  EXPECT_EQ(source.text(), QStringLiteral("Sync"));
  offline = true;
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  // Looked up again after settling, because a read during the reload has replaced the earlier
  // result. Completing it with 5 also brings in the offline flag set just before.
  next->complete({{"pending", 5}});
  ASSERT_TRUE(testing::waitUntil([&] { return source.text() == QStringLiteral("Offline \u00b7 5 waiting"); }));
}

// A failure shows the same text as a count that has not arrived, so the error message never
// reaches the label.
TEST_F(SyncStatusLabelSourceTest, AFailedCountReadsAsUnknown) {
  auto scope = testing::makeScope(std::make_shared<testing::FixedRepository>(), ApplicationMode::sync);
  SyncStatusLabelSource source(*scope, {}, reader());
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  ASSERT_TRUE(next);
  next->fail(StateError("database is locked"));
  testing::shellSettle();
  EXPECT_EQ(source.text(), QStringLiteral("Sync"));
}

TEST_F(SyncStatusLabelSourceTest, OnlyTheLatestCountIsShown) {
  auto scope = testing::makeScope(std::make_shared<testing::FixedRepository>(), ApplicationMode::sync);
  SyncStatusLabelSource source(*scope, {}, reader());
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  // Copied before the reload, since the next read replaces the stored result. The copy still
  // completes the same future, which lets the older count arrive after the newer one.
  testing::PendingResult<OutboxSummary> first = *next;
  scope->dashboardProvider().invalidate();
  ASSERT_TRUE(testing::dashboardSettled(*scope));
  testing::shellSettle();
  testing::PendingResult<OutboxSummary> latest = *next;
  latest.complete({});
  ASSERT_TRUE(testing::waitUntil([&] { return source.text() == QStringLiteral("All sent"); }));
  // The outdated answer of 7 arrives last and must be ignored, or the label would go back to "7
  // waiting".
  first.complete({{"pending", 7}});
  testing::shellSettle();
  EXPECT_EQ(source.text(), QStringLiteral("All sent"));
}

TEST_F(SyncStatusLabelSourceTest, TheSignedInSessionSaysWhetherTheDeviceIsOfflineAsItChanges) {
  testing::ensureShellApplication();
  auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
  // Assembled by hand because makeScope has no parameter for a session.
  AppScopeOverrides overrides;
  overrides.environment =
      ApplicationEnvironment(ApplicationMode::sync, QStringLiteral("shop-1"), QStringLiteral("actor-1"));
  overrides.repository = std::make_shared<testing::FixedRepository>();
  overrides.authenticatedWorkspaceSession = session;
  AppScope scope(std::move(overrides));
  // The frame's own flag no longer decides once a session exists.
  SyncStatusLabelSource source(
      scope, [] { return false; }, reader());
  QStringList shown;
  QObject::connect(&source, &SyncStatusLabelSource::textChanged, [&](const QString& text) { shown.append(text); });
  ASSERT_TRUE(testing::dashboardSettled(scope));
  testing::shellSettle();
  ASSERT_TRUE(next);
  next->complete({{"pending", 2}});
  ASSERT_TRUE(testing::waitUntil([&] { return source.text() == QStringLiteral("2 waiting"); }));

  // The session goes offline and back: no recount is needed to say so.
  const int counted = reads;
  // The value is set before the signal because listeners read it when notified. The text is
  // checked right after the emit, with no settling, so the update has to be synchronous.
  session->offlineValue = true;
  emit session->changed();
  EXPECT_EQ(shown.last(), QStringLiteral("Offline \u00b7 2 waiting"));
  session->offlineValue = false;
  emit session->changed();
  EXPECT_EQ(shown.last(), QStringLiteral("2 waiting"));
  EXPECT_EQ(reads, counted);
}

// An absent optional means there is no outbox to count, as opposed to a future that is still
// pending or has failed.
TEST(ReadWorkspaceOutbox, TheInMemoryRepositoryHasNoOutbox) {
  auto scope = testing::makeScope(std::make_shared<testing::FixedRepository>());
  EXPECT_FALSE(readWorkspaceOutbox(*scope).has_value());
}

}  // namespace sync_status_label_test
}  // namespace carvelo
