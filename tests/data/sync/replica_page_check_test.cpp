#include "data/sync/replica_page_check.h"

#include "core/codec/demo_snapshot_codec.h"
#include "data/local/snapshot_mapper.h"
#include "ledger_pages.h"
#include "replica_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace carvelo;
using namespace carvelo::testing;
namespace p = carvelo::testing::pages;

namespace replica_page_check_test {

class ReplicaPageCheckTest : public ReplicaFixture {
 protected:
  // The snapshot document of a strict read of every row.
  std::string fullRead() {
    LocalDatabase database = LocalDatabase::open(path());
    return DemoSnapshotCodec::encodeUtf8(*SnapshotMapper(database).read(DateTime::utc(2026, 3, 1)));
  }

  // The snapshot document the workspace's reads serve now: through its
  // transaction, and to a reader on a connection of its own that knows
  // the revision.
  std::pair<std::string, std::string> served() {
    const DateTime day = DateTime::utc(2026, 3, 1);
    const SnapshotPtr read = WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), std::nullopt);
    LocalDatabase other = LocalDatabase::open(path());
    const SnapshotPtr kept = WorkspaceSnapshotCache::instance().find(
        path(), other.metadata(QString::fromLatin1(SnapshotMapper::kRevisionKey)).value_or(QString()), day);
    return {DemoSnapshotCodec::encodeUtf8(*read->onDay(day)),
            kept ? DemoSnapshotCodec::encodeUtf8(*kept) : std::string("none")};
  }

  QString revision() { return text("SELECT value FROM metadata WHERE key='revision'"); }
};

// Each page once checked from the cached snapshot and once by a full read,
// on two replicas with the same history: the same outcome and sentence.
TEST_F(ReplicaPageCheckTest, ThePageCheckIsThatOfAFullRead) {
  Json corrupt = p::batch();
  corrupt["id"] = "bat-2";
  corrupt["batchNumber"] = "B-2";
  corrupt["numberKey"] = "b-2";
  corrupt["manufacturedAt"] = "2027-06-01";
  Json unpaid = p::receipt();
  unpaid["saleId"] = "sale-x";
  unpaid["id"] = "rcpt-2";
  Json orphan = p::medicine();
  orphan["id"] = "med-2";
  orphan["name"] = "Ibuprofen";
  orphan["nameKey"] = "ibuprofen";
  orphan["supplierId"] = "sup-x";
  const struct {
    const char* name;
    std::vector<Json> effects;
  } pages[] = {
      {"corrupt record", {p::effect("batches", corrupt)}},
      {"dangling reference", {p::effect("medicines", orphan)}},
      {"valid batch", p::saleOfThree()},
      {"valid ledger",
       {p::effect("expenses", p::expense()), p::effect("reversals", p::reversal()),
        p::effect("preferences", p::preferences("Care")), p::effect("reminders", p::reminder("Pending")),
        p::effect("parties", {{"id", "cust-1"},
                              {"name", "Gita"},
                              {"kind", "customer"},
                              {"phone", ""},
                              {"address", ""},
                              {"nameKey", "gita"}})}},
      // Refused by the database itself, before any check.
      {"dangling row", {p::effect("receipts", unpaid)}},
  };
  for (const bool incremental : {true, false}) {
    useFile(incremental ? QStringLiteral("incremental.sqlite") : QStringLiteral("full.sqlite"));
    applyPage(p::page({p::entry(1, p::stock())}), incremental);
    // Records the replica knows by name only: what refers to them dangles.
    withDatabase([](LocalDatabase& database) {
      SqliteReplicaRegistry registry(database);
      registry.ensureIncoming(QStringLiteral("sales"), QStringLiteral("sale-x"));
      registry.ensureIncoming(QStringLiteral("parties"), QStringLiteral("sup-x"));
    });
    std::vector<std::string> outcomes;
    std::int64_t cursor = 2;
    for (const auto& page : pages) {
      SCOPED_TRACE(page.name);
      const QString before = revision();
      const std::uint64_t fullReads = ReplicaPageCheck::fullReads();
      outcomes.push_back(outcome(p::page({p::entry(cursor, page.effects)}), incremental));
      // A refused page keeps the revision; an applied one renews it, and
      // only the forced check reads every row for it.
      EXPECT_EQ(revision() == before, !outcomes.back().empty());
      if (outcomes.back().empty()) {
        ++cursor;
        EXPECT_EQ(ReplicaPageCheck::fullReads() - fullReads, incremental ? 0U : 1U);
        const std::string full = fullRead();
        EXPECT_EQ(served(), std::make_pair(full, full));
      }
    }
    EXPECT_EQ(outcomes[0], "failure: InvalidDemoDataException: Invalid batch date order.");
    EXPECT_EQ(outcomes[1], "failure: InvalidDemoDataException: Unknown medicine supplier.");
    EXPECT_EQ(outcomes[2], "");
    EXPECT_EQ(outcomes[3], "");
    EXPECT_EQ(outcomes[4], "failure: FOREIGN KEY constraint failed");
    static std::vector<std::string> first;
    if (incremental) {
      first = outcomes;
    } else {
      EXPECT_EQ(outcomes, first);
    }
  }
}

}  // namespace replica_page_check_test
