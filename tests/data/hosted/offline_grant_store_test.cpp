/*
 * Checks the rules by which OfflineGrantStore accepts online evidence and writes its record. Each
 * test puts a store on top of a MemoryEntry, whose reader and writer stand in for the secure
 * entry, and then looks at the stored text and the number of writes. Evidence enters through
 * recordOnlineEvidence, while other changes are functions given to update. Both work on one JSON
 * record that holds evidence per membership next to a high-water mark of time.
 */
#include "data/hosted/grant_test_support.h"
#include "data/hosted/offline_grant_record.h"

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace offline_grant_store_test {

// The defaults describe an active owner under policy version 1, so a case spells out only what
// differs. The ids are fixed, which makes all evidence here belong to the same membership.
AuthenticatedAuthorizationEvidence evidence(std::int64_t epoch, std::int64_t serverTime, bool active = true,
                                            const QString& role = QStringLiteral("owner"), std::int64_t policy = 1) {
  return {QStringLiteral("user-1"),
          QStringLiteral("shop-1"),
          QStringLiteral("till-1"),
          role,
          epoch,
          policy,
          serverTime,
          active};
}

// Gives the message of a StateError, or a null string when nothing was thrown, which compares
// equal to the "" of the accepted cases.
QString stateError(const std::function<void()>& run) {
  try {
    run();
  } catch (const StateError& error) {
    return error.message();
  }
  return {};
}

TEST(OfflineGrantStoreTest, EvidenceOnlyGetsMoreRecent) {
  struct Case {
    const char* what;
    AuthenticatedAuthorizationEvidence next;
    const char* error;
  };
  // Cases are measured against epoch 5 at server time 100. Within that epoch the time may stay at
  // 100 or grow, but role and policy may not change. A lower epoch is stale even with a later
  // time, and a higher one may bring a new role.
  const Case cases[] = {
      {"a negative epoch", evidence(-1, 200), "Invalid online authorization evidence"},
      {"policy version 0", evidence(5, 200, true, "owner", 0), "Invalid online authorization evidence"},
      {"a negative server time", evidence(5, -1), "Invalid online authorization evidence"},
      {"a lower epoch", evidence(4, 200), "Stale online authorization evidence"},
      {"an earlier server time", evidence(5, 99), "Stale online authorization evidence"},
      {"another role, same epoch", evidence(5, 200, true, "manager"), "Stale online authorization evidence"},
      {"another policy, same epoch", evidence(5, 200, true, "owner", 2), "Stale online authorization evidence"},
      {"reactivated under the same epoch", evidence(6, 200, true), "Stale online authorization evidence"},
      {"the same again", evidence(5, 100), ""},
      {"later, same epoch", evidence(5, 200), ""},
      {"a new epoch and role", evidence(6, 200, true, "cashier"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEntry entry;
    OfflineGrantStore store(entry.reader(), entry.writer());
    store.recordOnlineEvidence(evidence(5, 100));
    // Found by the text of the case, so the two must change together. It records epoch 6 as
    // inactive first; without that step the case would be an ordinary new epoch and would be
    // accepted.
    if (QString::fromStdString(c.what).startsWith("reactivated")) store.recordOnlineEvidence(evidence(6, 150, false));
    const std::optional<QString> before = entry.value;
    EXPECT_EQ(stateError([&] { store.recordOnlineEvidence(c.next); }), QString::fromUtf8(c.error));
    // An empty expected error means the evidence was accepted, and then the stored text may
    // change. A refusal has to leave it exactly as it was.
    if (*c.error) {
      EXPECT_EQ(entry.value, before);
    }
  }
}

TEST(OfflineGrantStoreTest, EvidenceIsKeptUnderItsMembershipAndRaisesTheMark) {
  MemoryEntry entry;
  OfflineGrantStore store(entry.reader(), entry.writer());
  store.recordOnlineEvidence(evidence(2, 1000));
  store.recordOnlineEvidence(evidence(3, 1000, false));
  // The member name is itself JSON text, an array of user, shop and device, hence the escaped
  // quotes. The second evidence replaced the first under that name. Comparing text also fixes the
  // order of the members.
  EXPECT_EQ(entry.value->toStdString(), R"({"[\"user-1\",\"shop-1\",\"till-1\"]":)"
                                        R"({"role":"owner","authEpoch":3,"policyVersion":1,"active":false,)"
                                        R"("serverTime":1000},"highWater":1000})");
}

TEST(OfflineGrantStoreTest, AnUnchangedRecordIsNotWrittenAgain) {
  MemoryEntry entry;
  OfflineGrantStore store(entry.reader(), entry.writer());
  // A mutation that changes nothing does not even create the entry.
  store.update([](Json&) {});
  EXPECT_EQ(entry.writes, 0);
  EXPECT_FALSE(entry.value.has_value());
  store.update([](Json& record) { raiseHighWater(record, 50); });
  // 40 is below the stored 50, so the mark stays and the record is the same as before; of the two
  // calls only the first writes.
  store.update([](Json& record) { raiseHighWater(record, 40); });
  EXPECT_EQ(entry.writes, 1);
  EXPECT_EQ(entry.value, QStringLiteral(R"({"highWater":50})"));
  // update hands back what the mutation returns, which makes it usable for reading too.
  EXPECT_EQ(store.update([](Json& record) { return highWaterOf(record); }), 50);
}

TEST(OfflineGrantStoreTest, AStoreThatDoesNotKeepTheValueFailsTheUpdate) {
  MemoryEntry entry;
  OfflineGrantStore store(entry.reader(), entry.writer());
  // The entry now loses what is written to it, and the update has to report that instead of
  // returning as if the mark had been kept.
  entry.dropWrites = true;
  EXPECT_EQ(stateError([&] { store.update([](Json& record) { raiseHighWater(record, 50); }); }),
            "Offline authorization persistence failed");
  // A failed update does not block the next one.
  entry.dropWrites = false;
  store.update([](Json& record) { raiseHighWater(record, 60); });
  EXPECT_EQ(highWaterOf(entry.record()), 60);
}

TEST(OfflineGrantStoreTest, AFailingMutationWritesNothing) {
  MemoryEntry entry;
  OfflineGrantStore store(entry.reader(), entry.writer());
  EXPECT_THROW(store.update([](Json& record) {
    // The record is changed before the throw on purpose: even a mutation that got halfway must
    // leave the entry unwritten.
    raiseHighWater(record, 70);
    throw StateError(QStringLiteral("refused"));
  }),
               StateError);
  EXPECT_EQ(entry.writes, 0);
}

}  // namespace offline_grant_store_test
}  // namespace carvelo::testing
