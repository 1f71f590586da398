/*
 * A workspace file is created and filled through LocalDatabase, then reopened with
 * openUntrustedReadOnly, and the second connection must still answer JSON queries and read the
 * generated kind column while it refuses writes.
 */
#include "data/local/untrusted_database.h"

#include "data/local/local_database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace carvelo;

namespace untrusted_database_test {

std::int64_t number(sqlite::Connection& connection, const char* sql) {
  auto query = connection.prepare(sql);
  return query.step() ? query.columnInt64(0) : -1;
}

TEST(UntrustedDatabase, ReadsAWorkspaceSchemaWithoutTrustingIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("backup.sqlite");
  // The temporary LocalDatabase lasts only until the end of this statement, so it is gone before
  // the file is opened again.
  LocalDatabase::open(path).connection().exec(
      R"(INSERT INTO party(id,ordinal,body) VALUES('c1',0,'{"id":"c1","kind":"customer"}'))");

  sqlite::Connection connection = openUntrustedReadOnly(path);
  EXPECT_EQ(number(connection, "PRAGMA trusted_schema"), 0);
  EXPECT_EQ(number(connection, "PRAGMA query_only"), 1);
  auto quick = connection.prepare("PRAGMA quick_check");
  ASSERT_TRUE(quick.step());
  EXPECT_EQ(quick.columnText(0), "ok");
  // The stand-ins answer like SQLite's own functions, errors included.
  auto kinds = connection.prepare(
      R"(SELECT kind, json_extract(body,'$.id'), json_valid('{'), json_remove('{"a":1,"b":2}','$.a') FROM party)");
  ASSERT_TRUE(kinds.step());
  EXPECT_EQ(kinds.columnText(0), "customer");
  EXPECT_EQ(kinds.columnText(1), "c1");
  EXPECT_EQ(kinds.columnInt64(2), 0);
  EXPECT_EQ(kinds.columnText(3), R"({"b":2})");
  EXPECT_THROW(connection.prepare("SELECT json_extract('{','$.a')").step(), sqlite::SqliteError);
  EXPECT_THROW(connection.exec("DELETE FROM metadata"), sqlite::SqliteError);
}

}  // namespace untrusted_database_test
