/*
 * Tests pg::runTransaction, which runs a body in a transaction, commits when it returns and rolls
 * back when it throws. Serialization failures and deadlocks make it run the whole body again, so a
 * body may run several times and has to read its data afresh. The tests count attempts and then
 * the rows left in the shop table.
 */
#include "service/store/pg_transaction.h"

#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace carvelo::testing {
namespace pg_transaction_test {

class PgTransaction : public DatabaseTest {
 protected:
  std::int64_t shopRows(const std::string& id) {
    return connection().exec("SELECT count(*) AS n FROM shop WHERE id = $1", {id}).integer(0, "n");
  }
  // Takes the connection as a parameter so that the insert belongs to the transaction of the body
  // calling it.
  static void insertShop(pg::Connection& c, const std::string& id) {
    c.exec("INSERT INTO shop (id, name) VALUES ($1, 'Shop')", {id});
  }
};

TEST_F(PgTransaction, ACommittedBodyWritesAndAFailedOneWritesNothing) {
  const std::string kept = uniqueId("kept");
  const std::string dropped = uniqueId("dropped");
  pg::runTransaction(connection(), [&](pg::Connection& c) { insertShop(c, kept); });
  EXPECT_THROW(pg::runTransaction(connection(),
                                  [&](pg::Connection& c) {
                                    insertShop(c, dropped);
                                    throw std::runtime_error("stop");
                                  }),
               std::runtime_error);
  EXPECT_EQ(shopRows(kept), 1);
  EXPECT_EQ(shopRows(dropped), 0);
  // The failed body must also leave the connection outside a transaction, ready for the next one.
  EXPECT_FALSE(connection().inTransaction());
}

TEST_F(PgTransaction, RetriesOnlySerializationFailuresAndDeadlocks) {
  struct Case {
    const char* sqlState;
    int failures;  // attempts that fail before one succeeds
    int attempts;
    bool written;
  };
  // Six attempts are the limit: five failures still succeed on the sixth, while six failures let
  // the error out. A duplicate key (23505) or an error without a state is not retried.
  const Case cases[] = {
      {"40001", 1, 2, true},  {"40P01", 5, 6, true}, {"40001", 6, 6, false},  // the retries are used up
      {"23505", 1, 1, false}, {"", 1, 1, false},
  };
  for (const Case& c : cases) {
    const std::string shop = uniqueId("retry");
    int attempts = 0;
    auto body = [&](pg::Connection& connection) {
      ++attempts;
      // Inserts before failing, so the single row counted at the end shows that the failed
      // attempts were rolled back.
      insertShop(connection, shop);
      if (attempts <= c.failures) throw pg::Error(c.sqlState, "injected");
      return 7;
    };
    if (c.written) {
      EXPECT_EQ(pg::runTransaction(connection(), body), 7);
    } else {
      EXPECT_THROW(pg::runTransaction(connection(), body), pg::Error);
    }
    EXPECT_EQ(attempts, c.attempts) << c.sqlState;
    EXPECT_EQ(shopRows(shop), c.written ? 1 : 0) << c.sqlState;
  }
}

TEST_F(PgTransaction, AConcurrentUpdateMakesTheWholeTransactionRunAgain) {
  const std::string shop = uniqueId("race");
  insertShop(connection(), shop);
  pg::Connection other(connectionString());
  int attempts = 0;
  pg::runTransaction(connection(), [&](pg::Connection& c) {
    ++attempts;
    const std::int64_t head = c.exec("SELECT journal_head FROM shop WHERE id = $1", {shop}).integer(0, "journal_head");
    // Only the first attempt is disturbed, or each retry would meet a new conflict. That attempt
    // read 0 and its update is refused because the row has changed since; the second reads 10 and
    // writes 11. Without the rerun the other connection's 10 would be lost.
    if (attempts == 1) other.exec("UPDATE shop SET journal_head = journal_head + 10 WHERE id = $1", {shop});
    c.exec("UPDATE shop SET journal_head = $2 WHERE id = $1", {shop, head + 1});
  });
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(connection().exec("SELECT journal_head FROM shop WHERE id = $1", {shop}).integer(0, "journal_head"), 11);
}

TEST_F(PgTransaction, ACommitAfterASwallowedFailureIsRefused) {
  const std::string shop = uniqueId("swallowed");
  // After an error PostgreSQL turns COMMIT into a rollback without raising an error. The body
  // returns normally here, so runTransaction itself has to throw, or the caller would believe the
  // shop was written.
  EXPECT_THROW(pg::runTransaction(connection(),
                                  [&](pg::Connection& c) {
                                    insertShop(c, shop);
                                    try {
                                      c.exec("SELECT 1 / 0");
                                    } catch (const pg::Error&) {
                                    }
                                  }),
               pg::Error);
  EXPECT_EQ(shopRows(shop), 0);
}

TEST_F(PgTransaction, ATransactionInsideAnotherIsRefused) {
  const std::string shop = uniqueId("nested");
  EXPECT_THROW(pg::runTransaction(connection(),
                                  [&](pg::Connection& c) {
                                    insertShop(c, shop);
                                    // The inner call throws inside the outer body, so the outer
                                    // transaction rolls back too and the shop inserted before it
                                    // is gone.
                                    pg::runTransaction(c, [](pg::Connection&) {});
                                  }),
               pg::Error);
  EXPECT_EQ(shopRows(shop), 0);
  EXPECT_FALSE(connection().inTransaction());
}

}  // namespace pg_transaction_test
}  // namespace carvelo::testing
