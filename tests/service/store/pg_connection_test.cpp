/*
 * Tests the connection wrapper against a live PostgreSQL server: passing parameters, reading typed
 * results, reporting errors by SQLSTATE, reusing prepared statements and noticing a lost
 * connection. Most tests share the fixture's connection, while those that end a backend or leave a
 * transaction open use their own. The last two need no database and stand outside the fixture.
 */
#include "service/store/pg_connection.h"

#include "service/support/test_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace carvelo::testing {
namespace pg_connection_test {

class PgConnection : public DatabaseTest {};

TEST_F(PgConnection, ReadsTypedValuesByNameAndIndex) {
  // 9007199254740991 is 2^53 - 1, far beyond 32 bits, and the umlaut takes more than one byte in
  // UTF-8. An empty optional is sent as SQL NULL.
  const pg::Result result =
      connection().exec("SELECT $1::text AS word, $2::bigint AS number, $3::boolean AS flag, $4::text AS missing",
                        {"päckchen", std::int64_t{9007199254740991}, true, std::nullopt});
  ASSERT_EQ(result.rows(), 1);
  EXPECT_EQ(result.columns(), 4);
  EXPECT_EQ(result.text(0, "word"), "päckchen");
  EXPECT_EQ(result.text(0, 0), "päckchen");
  EXPECT_EQ(result.integer(0, "number"), 9007199254740991);
  EXPECT_EQ(result.integer(0, 1), 9007199254740991);
  EXPECT_TRUE(result.boolean(0, "flag"));
  EXPECT_TRUE(result.isNull(0, "missing"));
  EXPECT_FALSE(result.isNull(0, "word"));
  EXPECT_EQ(result.optionalText(0, "missing"), std::nullopt);
  EXPECT_EQ(result.optionalText(0, "word"), "päckchen");
}

// A NULL, an unknown column, text that is no number or boolean, and a row past the end must all
// throw, so a caller can't take a misread for real data.
TEST_F(PgConnection, MisreadsThrowInsteadOfGivingEmptyValues) {
  const pg::Result result = connection().exec("SELECT NULL::text AS missing, 'x'::text AS word");
  EXPECT_THROW(result.text(0, "missing"), pg::Error);
  EXPECT_THROW(result.text(0, "absent"), pg::Error);
  EXPECT_THROW(result.integer(0, "word"), pg::Error);
  EXPECT_THROW(result.boolean(0, "word"), pg::Error);
  EXPECT_THROW(result.text(1, 0), pg::Error);
}

TEST_F(PgConnection, ErrorsCarryTheirSqlState) {
  struct Case {
    const char* sql;
    std::vector<pg::Param> params;
    const char* sqlState;
  };
  // Covers failures while running, converting, looking up and parsing, then two constraints: the
  // shop id fails a check (23514), and the member names a shop that doesn't exist (23503).
  const Case cases[] = {
      {"SELECT 1 / $1::int", {0}, "22012"},
      {"SELECT $1::int", {"not a number"}, "22P02"},
      {"SELECT * FROM no_such_table", {}, "42P01"},
      {"SELEC 1", {}, "42601"},
      {"INSERT INTO shop (id, name) VALUES ($1, $2)", {"bad id!", "Name"}, "23514"},
      {"INSERT INTO member (shop_id, uid, role) VALUES ($1, 'u', 'owner')", {uniqueId("no-shop")}, "23503"},
  };
  for (const Case& c : cases) {
    try {
      connection().exec(c.sql, c.params);
      // Reached only if the statement did not throw.
      ADD_FAILURE() << c.sql << " succeeded";
    } catch (const pg::Error& error) {
      EXPECT_EQ(error.sqlState(), c.sqlState) << c.sql << ": " << error.what();
      EXPECT_FALSE(std::string(error.what()).empty());
    }
  }
}

TEST_F(PgConnection, StatementsArePreparedOncePerText) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(connection().exec("SELECT $1::int + 1 AS n", {i}).integer(0, "n"), i + 1);
  connection().exec("SELECT $1::text AS t", {"once"});
  // Three texts have been prepared: the one in the loop, counted once for its three runs, the
  // "once" statement, and this counting query, which is already prepared when it runs. An extra
  // statement earlier on this connection would change the number.
  EXPECT_EQ(connection().exec("SELECT count(*) AS n FROM pg_prepared_statements").integer(0, "n"), 3);
}

TEST_F(PgConnection, AffectedRowsCountWrites) {
  const std::string shop = uniqueId("rows");
  EXPECT_EQ(connection().exec("INSERT INTO shop (id, name) VALUES ($1, 'Rows')", {shop}).affectedRows(), 1);
  EXPECT_EQ(connection().exec("UPDATE shop SET name = 'R' WHERE id = $1", {shop}).affectedRows(), 1);
  // The condition matches no row, so the statement succeeds with a count of 0.
  EXPECT_EQ(connection().exec("DELETE FROM shop WHERE id = $1 AND false", {shop}).affectedRows(), 0);
}

TEST_F(PgConnection, AnIdleConnectionTheServerEndedIsNoLongerOpen) {
  // A second connection, because the fixture's one has to survive to end this one's backend.
  pg::Connection idle(connectionString());
  const std::int64_t backend = idle.exec("SELECT pg_backend_pid()").integer(0, 0);
  EXPECT_TRUE(idle.idleAndOpen());
  // Waits until the backend has ended, as when its server went away.
  ASSERT_TRUE(connection().exec("SELECT pg_terminate_backend($1::int, 10000)", {backend}).boolean(0, 0));
  EXPECT_FALSE(idle.idleAndOpen());
  // Not idle either: a statement of an open transaction may still come.
  pg::Connection inTransaction(connectionString());
  inTransaction.execScript("BEGIN");
  EXPECT_FALSE(inTransaction.idleAndOpen());
}

TEST(PgConnectionOpen, AMissingServerIsAConnectionFailure) {
  try {
    // The space in the folder name also checks that the quoted string is still read as one value.
    pg::Connection connection(pg::socketConnectionString("/nonexistent/socket folder", "postgres", "postgres"));
    ADD_FAILURE() << "connected";
  } catch (const pg::Error& error) {
    EXPECT_EQ(error.sqlState(), pg::sqlstate::kConnectionFailure);
  }
}

TEST(PgConnectionOpen, ConnectionStringsQuoteTheirValues) {
  // Quotes and backslashes each get a backslash in front: it's becomes it\'s, and the single
  // backslash in the database name becomes two.
  EXPECT_EQ(pg::socketConnectionString("/run/it's here", "me", "db\\x"),
            "host='/run/it\\'s here' user='me' dbname='db\\\\x'");
}

}  // namespace pg_connection_test
}  // namespace carvelo::testing
