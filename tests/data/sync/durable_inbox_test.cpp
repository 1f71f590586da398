/*
 * Tests how a pulled journal page is stored in the local replica. DurableInbox validates the page,
 * reports each new entry to an observer, hands accepted ones to the applier, records conflicts,
 * and moves the cursor together with the inbox rows. The fixture runs this on a real database file
 * with a recording applier, then compares the cursor and row counts before and after. The central
 * rule is all or nothing: a refused or failing page leaves the replica unchanged, so the same page
 * can be pulled again.
 */
#include "data/sync/durable_inbox.h"

#include "core/support/errors.h"
#include "data/local/local_database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

namespace carvelo {
namespace durable_inbox_test {

// The fraction has more digits than are stored: 789123 is expected back as .789Z in created_at and
// applied_at.
const DateTime kTime = DateTime::utc(2026, 12, 16, 4, 5, 6, 789123);

// Records what it is handed; fails on the entry it is told to.
class RecordingApplier : public IncomingApplier {
 public:
  // Throws before recording, so applied lists just the entries that succeeded. The list lives in
  // memory and is not undone when the database rolls back.
  void apply(LocalDatabase&, const Json& entry) override {
    if (failOn && entry.at("operationId") == *failOn) throw StateError(QStringLiteral("Applier refused."));
    applied.push_back(entry.at("operationId").get<std::string>());
  }
  void finishPage(LocalDatabase&) override { ++pagesFinished; }

  std::vector<std::string> applied;
  int pagesFinished = 0;
  std::optional<std::string> failOn;
};

// Builds a valid envelope in which operationId and seq repeat the values inside the operation,
// since the inbox compares the two. The cursor also serves as seq: entry(5) has id "op-5", cursor
// 5 and seq 5. Tests then break one member at a time.
Json entry(std::int64_t cursor, const char* status = "accepted") {
  const std::string id = "op-" + std::to_string(cursor);
  Json operation = Json::object();
  operation["operationId"] = id;
  operation["seq"] = cursor;
  operation["type"] = "ledger.commit.v2";
  operation["payload"] = Json::object();
  Json e = Json::object();
  e["operationId"] = id;
  e["cursor"] = cursor;
  e["status"] = status;
  e["operation"] = operation;
  e["seq"] = cursor;
  e["deviceId"] = "device-a";
  e["uid"] = "user-a";
  // The two statuses differ in shape: a conflict must carry a code and has no acceptance, while an
  // accepted entry must have a null code.
  if (std::string(status) == "conflict") {
    e["conflictCode"] = "versionMismatch";
    e["effects"] = Json::array();
    e["reviewRequired"] = true;
  } else {
    e["conflictCode"] = nullptr;
    e["effects"] = Json::array();
    e["acceptance"] = Json::object();
    e["reviewRequired"] = false;
  }
  return e;
}

// nextCursor is passed separately instead of being taken from the last entry, so that a test can
// make the two disagree.
Json page(std::vector<Json> entries, std::int64_t nextCursor) {
  Json p = Json::object();
  p["entries"] = Json::array();
  for (Json& e : entries) p["entries"].push_back(std::move(e));
  p["nextCursor"] = nextCursor;
  p["hasMore"] = false;
  return p;
}

class DurableInboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    database_.emplace(LocalDatabase::open(dir_.filePath(QStringLiteral("replica.sqlite"))));
  }

  // Each call builds a new inbox over the same database, so a cursor or replay recognised by a
  // later call must have come from the stored rows and not from an object kept in memory.
  DurableInbox inbox() {
    return DurableInbox(*database_, applier_, [this](LocalDatabase&, const Json& e) {
      observed_.push_back(e.at("operationId").get<std::string>());
      // Notes how many entries had been applied at the moment of observation, which reveals the
      // order of the two steps.
      seenByApplierWhenObserved_.push_back(applier_.applied.size());
    });
  }

  std::int64_t count(const char* table) {
    // A table name cannot be bound as a parameter, so it is put into the text; callers pass
    // literals. count(*) yields one row even for an empty table, so the result of step() is not
    // needed.
    sqlite::Statement statement =
        database_->connection().prepare(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
    statement.step();
    return statement.columnInt64(0);
  }

  // The rows a page may write, for "nothing stays" checks.
  std::vector<std::int64_t> state() { return {inbox().cursor(), count("inbox"), count("conflict")}; }

  // Expects the exact sentence and an unchanged cursor, inbox and conflict count. An exception of
  // another type is not caught here and fails the test.
  void expectRefused(const Json& p, const char* sentence) {
    const std::vector<std::int64_t> before = state();
    const std::vector<std::string> appliedBefore = applier_.applied;
    try {
      inbox().applyPage(p, kTime);
      ADD_FAILURE() << "accepted: " << p.dump();
    } catch (const CarveloError& error) {
      EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(sentence));
    }
    EXPECT_EQ(state(), before);
  }

  // Declared before the database because members are destroyed in reverse order: the database
  // closes before its directory is removed.
  QTemporaryDir dir_;
  std::optional<LocalDatabase> database_;
  RecordingApplier applier_;
  std::vector<std::string> observed_;
  std::vector<std::size_t> seenByApplierWhenObserved_;
};

TEST_F(DurableInboxTest, APageIsAppliedWithItsConflictsInboxRowsAndCheckpoint) {
  inbox().applyPage(page({entry(1), entry(2, "conflict"), entry(3)}, 3), kTime);

  // The conflicting op-2 is observed and kept in the inbox but not handed to the applier. That is
  // why op-3 finds one applied entry, not two, when it is observed.
  EXPECT_EQ(applier_.applied, (std::vector<std::string>{"op-1", "op-3"}));
  EXPECT_EQ(observed_, (std::vector<std::string>{"op-1", "op-2", "op-3"}));
  // Each entry is observed before it is applied.
  EXPECT_EQ(seenByApplierWhenObserved_, (std::vector<std::size_t>{0, 1, 1}));
  EXPECT_EQ(applier_.pagesFinished, 1);
  // Cursor 3, three inbox rows and one conflict row.
  EXPECT_EQ(state(), (std::vector<std::int64_t>{3, 3, 1}));

  sqlite::Statement conflict =
      database_->connection().prepare("SELECT id, operation_id, code, details, status, created_at FROM conflict");
  ASSERT_TRUE(conflict.step());
  EXPECT_EQ(conflict.columnText(0), QStringLiteral("op-2"));
  EXPECT_EQ(conflict.columnText(1), QStringLiteral("op-2"));
  EXPECT_EQ(conflict.columnText(2), QStringLiteral("versionMismatch"));
  EXPECT_EQ(conflict.columnText(3), QStringLiteral("Local correction required; no automatic reversal."));
  EXPECT_EQ(conflict.columnText(4), QStringLiteral("open"));
  EXPECT_EQ(conflict.columnText(5), QStringLiteral("2026-12-16T04:05:06.789Z"));

  sqlite::Statement kept =
      database_->connection().prepare("SELECT cursor, body, applied_at FROM inbox ORDER BY cursor");
  ASSERT_TRUE(kept.step());
  EXPECT_EQ(kept.columnInt64(0), 1);
  EXPECT_EQ(kept.columnText(1).toStdString(), entry(1).dump());
  EXPECT_EQ(kept.columnText(2), QStringLiteral("2026-12-16T04:05:06.789Z"));
}

TEST_F(DurableInboxTest, ReplaysAreSkippedOnlyWhenUnchanged) {
  inbox().applyPage(page({entry(1), entry(2)}, 2), kTime);
  applier_.applied.clear();

  // The last entry again, its members in another order, then a new one.
  Json reordered = Json::object();
  // Named so that the object outlives the loop; items() refers to it without owning it.
  const Json second = entry(2);
  for (auto it = second.items().begin(); it != second.items().end(); ++it) {
    // operationId is left out here and added last, so the content stays the same and only the
    // member order changes. Replay detection must compare values, not the serialized text.
    if (it.key() != "operationId") reordered[it.key()] = it.value();
  }
  reordered["operationId"] = "op-2";
  inbox().applyPage(page({reordered, entry(3)}, 3), kTime);
  EXPECT_EQ(applier_.applied, (std::vector<std::string>{"op-3"}));
  EXPECT_EQ(inbox().cursor(), 3);

  // An empty page at the checkpoint changes nothing.
  inbox().applyPage(page({}, 3), kTime);
  EXPECT_EQ(state(), (std::vector<std::int64_t>{3, 3, 0}));

  // Cursor 3 is already stored with another uid. The valid new entry 4 in the same page must not
  // be kept either.
  Json changed = entry(3);
  changed["uid"] = "someone-else";
  expectRefused(page({entry(4), changed}, 4), "Conflicting journal replay.");
  // Here the cursor is new but op-3 is already stored at cursor 3, so an operation cannot return
  // under a second cursor.
  Json moved = entry(3);
  moved["cursor"] = 4;
  expectRefused(page({moved}, 4), "Conflicting journal replay.");
}

TEST_F(DurableInboxTest, MalformedPagesAreRefusedWithTheirSentenceAndKeepNothing) {
  inbox().applyPage(page({entry(1), entry(2), entry(3), entry(4)}, 4), kTime);

  // Takes the entry by value and changes the copy. A null value removes the member, except for
  // conflictCode, where null is a meaningful value of its own.
  const auto with = [](Json e, const char* member, Json value) {
    if (value.is_null() && std::string(member) != "conflictCode") {
      e.erase(member);
    } else {
      e[member] = std::move(value);
    }
    return e;
  };
  Json textHasMore = page({}, 4);
  textHasMore["hasMore"] = "false";
  Json tooMany = page({}, 4);
  // The cursors run from 5 to 105 without a gap, so the page is refused for its size and not for
  // its order.
  for (int i = 0; i < 101; ++i) tooMany["entries"].push_back(entry(5 + i));
  Json fractionalCursor = page({}, 4);
  // Equal to the checkpoint as a number but stored as floating point, so it shows that an integer
  // type is required.
  fractionalCursor["nextCursor"] = 4.0;
  Json otherSeq = entry(5);
  otherSeq["operation"]["seq"] = 6;
  Json otherId = entry(5);
  otherId["operation"]["operationId"] = "op-x";
  Json conflictWithoutCode = entry(5, "conflict");
  conflictWithoutCode.erase("conflictCode");

  struct Case {
    const char* what;
    Json page;
    const char* sentence;
  };
  // The checkpoint is 4, so the next entry has to be 5. A page starting at 6 leaves a gap, entry 5
  // with nextCursor 6 claims more than was delivered, and an empty page must repeat 4, not 3.
  const Case cases[] = {
      {"not an object", Json::array(), "Invalid pull page."},
      {"hasMore as text", textHasMore, "Invalid pull page."},
      {"101 entries", tooMany, "Invalid pull page."},
      {"fractional nextCursor", fractionalCursor, "Invalid pull page."},
      {"entry not an object", page({Json("op-5")}, 5), "Invalid journal entry."},
      {"empty operationId", page({with(entry(5), "operationId", "")}, 5), "Invalid journal identity/status."},
      {"cursor 0", page({with(entry(5), "cursor", 0)}, 5), "Invalid journal identity/status."},
      {"status rejected", page({with(entry(5), "status", "rejected")}, 5), "Invalid journal identity/status."},
      {"operation missing", page({with(entry(5), "operation", nullptr)}, 5), "Invalid journal identity/status."},
      {"seq as text", page({with(entry(5), "seq", "5")}, 5), "Journal envelope does not match its operation."},
      {"uid missing", page({with(entry(5), "uid", nullptr)}, 5), "Journal envelope does not match its operation."},
      {"operation of another seq", page({otherSeq}, 5), "Journal envelope does not match its operation."},
      {"operation of another id", page({otherId}, 5), "Journal envelope does not match its operation."},
      {"accepted with a code", page({with(entry(5), "conflictCode", "x")}, 5),
       "Journal envelope does not match its operation."},
      {"conflict without code", page({conflictWithoutCode}, 5), "Conflict code missing."},
      {"cursors 5, 6, 8", page({entry(5), entry(6), entry(8)}, 8), "Non-contiguous journal page; cursor not advanced."},
      {"a gap before the first", page({entry(6)}, 6), "Non-contiguous journal page; cursor not advanced."},
      {"nextCursor ahead", page({entry(5)}, 6), "Server cursor does not match applied records."},
      {"empty page elsewhere", page({}, 3), "Server cursor does not match applied records."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(c.page, c.sentence);
  }
  // The one finished page is the setup page; no refused page may get as far as finishPage.
  EXPECT_EQ(applier_.pagesFinished, 1);
}

TEST_F(DurableInboxTest, AFailingApplierLeavesTheReplicaAsItWas) {
  // op-1 has already been applied when op-2 fails, so the unchanged state below proves that the
  // work for op-1 was undone as well.
  applier_.failOn = "op-2";
  const std::vector<std::int64_t> before = state();
  EXPECT_THROW(inbox().applyPage(page({entry(1), entry(2)}, 2), kTime), StateError);
  EXPECT_EQ(state(), before);

  applier_.failOn.reset();
  // The recorder still holds op-1 from the failed attempt. After clearing it, seeing op-1 again
  // shows that the retry applies it anew and does not skip it as a replay.
  applier_.applied.clear();
  inbox().applyPage(page({entry(1), entry(2)}, 2), kTime);
  EXPECT_EQ(applier_.applied, (std::vector<std::string>{"op-1", "op-2"}));
}

}  // namespace durable_inbox_test
}  // namespace carvelo
