/*
 * Checks how push results are recorded against the wire parts of one local operation, and when the
 * operation itself changes state. Set-up stages two rows in wire_outbox, marks the outbox row
 * pending and takes a lease on an open database. acknowledge() then passes results for some of the
 * parts to PushReceipts and turns a thrown CarveloError into text, while SQL reads show what was
 * stored. The lease has to be still held when a receipt arrives, since a changed owner stops both
 * recording and rescheduling.
 */
#include "data/sync/push_receipts.h"

#include "data/sync/sync_lease.h"
#include "sync_cycle_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;

namespace push_receipts_test {

// One journal operation of two parts, stored as staging stores them, and a
// lease held by this worker.
class PushReceiptsTest : public SyncCycleFixture {
 protected:
  void SetUp() override {
    SyncCycleFixture::SetUp();
    stageTwoParts();
  }

  // May be called again after freshReplica(): it refills parts_ and opens and leases whatever file
  // path_ names by then.
  void stageTwoParts() {
    parts_.clear();
    // Both rows carry this one operation id with a part_count of 2, so a single accepted part does
    // not complete the operation.
    const QString operation = journalWire(intents(2, "ledger.commit.v2"));
    withDatabase([&](sqlite::Connection& db) {
      for (int seq = 1; seq <= 2; ++seq) {
        WirePart part{seq,
                      QStringLiteral("wire-%1").arg(seq),
                      operation,
                      {{"operationId", QStringLiteral("wire-%1").arg(seq).toStdString()},
                       {"seq", seq},
                       {"type", "ledger.commit.v2"},
                       {"payload", Json::object()}},
                      {}};
        // The text bound into the row is the dump of the same Json the part keeps, so the part in
        // memory and its row agree.
        part.text = part.operation.dump();
        // part_index counts from zero: sequence 1 is part 0 and sequence 2 is part 1.
        db.prepare(
              "INSERT INTO wire_outbox(sequence, wire_id, local_operation_id, part_index, part_count, operation) "
              "VALUES(?, ?, ?, ?, 2, ?)")
            .bind(1, seq)
            .bind(2, part.wireId)
            .bind(3, operation)
            .bind(4, seq - 1)
            .bindUtf8(5, part.text)
            .run();
        parts_.push_back(part);
      }
      db.exec("UPDATE outbox SET state='pending'");
    });
    database_.emplace(LocalDatabase::open(path_));
    ASSERT_TRUE(lease_.acquire(*database_, now()));
  }

  void TearDown() override {
    // The connection is closed before the base fixture tears down what it set up.
    database_.reset();
    SyncCycleFixture::TearDown();
  }

  PushReceipts receipts() {
    return PushReceipts(deviceId_, lease_, [now = now_] { return DateTime::fromFieldMicros(*now, DateTimeKind::utc); });
  }

  // "" or the failure's text.
  std::string acknowledge(std::vector<Json> results, std::vector<WirePart> parts) {
    // Other exception types are not caught here, so they fail the test instead of passing for an
    // expected message.
    try {
      Json list = Json::array();
      for (Json& result : results) list.push_back(std::move(result));
      receipts().acknowledge(*database_, {{"results", list}}, parts);
      return "";
    } catch (const CarveloError& error) {
      return error.message().toStdString();
    }
  }

  std::vector<WirePart> parts_;
  std::optional<LocalDatabase> database_;
  SyncLease lease_{QStringLiteral("this-worker")};
};

// One accepted part of two leaves the operation pending and the second one completes it. A
// conflict settles it at once, even when the other part has no result yet.
TEST_F(PushReceiptsTest, AnOperationIsSettledOnceEveryPartIs) {
  const struct {
    const char* name;
    std::vector<const char*> statuses;
    const char* outbox;
  } cases[] = {
      {"first accepted", {"accepted"}, "pending -"},
      {"both accepted", {"accepted", "accepted"}, "accepted -"},
      {"second in conflict", {"accepted", "conflict"}, "conflict REMOTE_CONFLICT_REQUIRES_CORRECTION"},
      {"first in conflict", {"conflict"}, "conflict REMOTE_CONFLICT_REQUIRES_CORRECTION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Receipts stay in wire_outbox, so every case needs a replica of its own.
    freshReplica();
    stageTwoParts();
    std::vector<Json> results;
    std::vector<WirePart> parts;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      results.push_back(verdict(parts_[i].operation, static_cast<std::int64_t>(i) + 1, c.statuses[i]));
      parts.push_back(parts_[i]);
    }
    EXPECT_EQ(acknowledge(results, parts), "");
    EXPECT_EQ(text("SELECT state || ' ' || IFNULL(last_error, '-') FROM outbox"), c.outbox);
  }
}

TEST_F(PushReceiptsTest, ARepeatedReceiptMustAgreeOnTheContractMembersOnly) {
  Json stored = verdict(parts_[0].operation, 7);
  stored["servedBy"] = "node-1";
  ASSERT_EQ(acknowledge({stored}, {parts_[0]}), "");
  // The text of the first receipt is the reference: a tolerated repeat must not overwrite it.
  // After a repeat served by "node-2" the row still says "node-1".
  const QString kept = text("SELECT acknowledgment FROM wire_outbox WHERE sequence=1");
  const struct {
    const char* name;
    std::function<void(Json&)> change;
    std::string outcome;
  } cases[] = {
      {"identical", [](Json&) {}, ""},
      {"other extra members",
       [](Json& r) {
         r["servedBy"] = "node-2";
         r["traceId"] = "t";
       },
       ""},
      {"no conflict code at all", [](Json& r) { r.erase("conflictCode"); }, ""},
      {"members in another order",
       [](Json& r) {
         Json moved = r["cursor"];
         r.erase("cursor");
         r["cursor"] = moved;
       },
       ""},
      {"other cursor", [](Json& r) { r["cursor"] = 8; }, "Conflicting server receipt."},
      {"other effects", [](Json& r) { r["effects"] = Json::array({Json::object()}); }, "Conflicting server receipt."},
      {"other acceptance",
       [](Json& r) {
         r["acceptance"] = {{"acceptedAt", "x"}};
       },
       "Conflicting server receipt."},
      {"conflict instead",
       [](Json& r) {
         r["status"] = "conflict";
         r["conflictCode"] = "C";
         r["acceptance"] = nullptr;
         r["reviewRequired"] = true;
       },
       "Conflicting server receipt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json again = stored;
    c.change(again);
    EXPECT_EQ(acknowledge({again}, {parts_[0]}), c.outcome);
    EXPECT_EQ(text("SELECT acknowledgment FROM wire_outbox WHERE sequence=1"), kept);
  }
}

TEST_F(PushReceiptsTest, ALostLeaseRecordsAndReschedulesNothing) {
  // Changes the owner only in the table. The lease_ object is not told, so the loss can be noticed
  // only by reading the row.
  sql("UPDATE sync_lease SET owner='another-worker'");
  EXPECT_EQ(acknowledge({verdict(parts_[0].operation, 1)}, {parts_[0]}),
            "Synchronization lease expired or changed owner; this worker stopped.");
  EXPECT_THROW(receipts().scheduleRetry(*database_, parts_, std::make_exception_ptr(SyncLeaseLostException())),
               SyncLeaseLostException);
  // Both parts are untouched: the accepted result left no state behind, and the retry count did
  // not move.
  EXPECT_EQ(texts("SELECT state || ' ' || retry_count FROM wire_outbox"), QStringList(2, "pending 0"));
}

TEST_F(PushReceiptsTest, AnExpiredLeaseCannotBeRenewed) {
  // Exactly kSeconds is already too late; the last moment of the term does not belong to the
  // lease.
  advance(SyncLease::kSeconds);
  EXPECT_THROW(lease_.renew(*database_, now()), SyncLeaseLostException);
}

}  // namespace push_receipts_test
