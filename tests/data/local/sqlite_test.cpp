/*
 * Runs a C++ layer over SQLite against real databases, covering value binding, error translation,
 * transactions, savepoints, callbacks and statement reuse. The fixture gives each test its own
 * in-memory connection with one empty table, so no rows carry over. SQL goes in through exec or
 * prepare, values through chained bind calls ended by run, and results come back by step followed
 * by column reads. Parameter indexes start at 1, column indexes at 0. Failures arrive as
 * exceptions: SqliteError carries SQLite's codes and text, while ArgumentError and StateError
 * report wrong use of the layer itself.
 */
#include "data/local/sqlite.h"

#include "core/support/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace carvelo;
using namespace carvelo::sqlite;

namespace sqlite_test {

class SqliteTest : public ::testing::Test {
 protected:
  // The member initializer has already opened db_ by now. The UNIQUE on name is what the
  // constraint test relies on, and it makes other tests use distinct names.
  void SetUp() override {
    db_.exec("CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT UNIQUE, price REAL, data BLOB)");
  }

  // An aggregate without GROUP BY yields exactly one row even for an empty table, so the result of
  // step needs no check.
  std::int64_t count() {
    auto query = db_.prepare("SELECT count(*) FROM item");
    query.step();
    return query.columnInt64(0);
  }

  Connection db_ = Connection::open(QStringLiteral(":memory:"));
};

TEST_F(SqliteTest, OpenFailureCarriesCodeAndMessage) {
  QTemporaryDir dir;
  try {
    // SQLite can create a missing file but not a missing folder, so this path fails even in a
    // writable directory.
    Connection::open(dir.filePath(QStringLiteral("missing/folder.db")));
    FAIL();
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.primaryCode(), SQLITE_CANTOPEN);
    EXPECT_EQ(error.message(), QStringLiteral("unable to open database file"));
  }
  // Read-only never creates the file.
  EXPECT_THROW(Connection::open(dir.filePath(QStringLiteral("absent.db")), Connection::kReadOnly), SqliteError);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("absent.db"))));
}

TEST_F(SqliteTest, BindsAndReadsEveryType) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through floating point
  // would return 9007199254740992. The blob starts with a zero byte, so its length of 3 must be
  // given explicitly.
  db_.prepare("INSERT INTO item(id, name, price, data) VALUES(?, ?, ?, ?)")
      .bind(1, std::int64_t{9007199254740993})
      .bind(2, QStringLiteral("Ibuprofen नेपाली 😀"))
      .bind(3, 12.5)
      .bindBlob(4, QByteArray("\0\1\2", 3))
      .run();
  // An empty optional and nullptr must both be stored as NULL, while an empty QByteArray must stay
  // a blob of length zero.
  db_.prepare("INSERT INTO item(id, name, price, data) VALUES(?, ?, ?, ?)")
      .bind(1, 2)
      .bind(2, std::optional<QString>())
      .bind(3, nullptr)
      .bindBlob(4, QByteArray())
      .run();

  // Ordering by id brings the second insert (id 2) back first and the large id last.
  auto query = db_.prepare("SELECT id, name, price, data, typeof(data) FROM item ORDER BY id");
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnInt64(0), 2);
  EXPECT_TRUE(query.isNull(1));
  EXPECT_EQ(query.columnOptionalText(1), std::nullopt);
  EXPECT_EQ(query.columnType(2), SQLITE_NULL);
  EXPECT_EQ(query.columnText(4), QStringLiteral("blob"));  // an empty blob is no NULL
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnInt64(0), 9007199254740993);
  EXPECT_EQ(query.columnText(1), QStringLiteral("Ibuprofen नेपाली 😀"));
  EXPECT_EQ(query.columnOptionalText(1), QStringLiteral("Ibuprofen नेपाली 😀"));
  EXPECT_DOUBLE_EQ(query.columnDouble(2), 12.5);
  EXPECT_EQ(query.columnBlob(3), QByteArray("\0\1\2", 3));
  EXPECT_EQ(query.columnName(1), QStringLiteral("name"));
  EXPECT_EQ(query.columnCount(), 5);
  EXPECT_FALSE(query.step());
}

TEST_F(SqliteTest, TextsThatAreNotUtf8AreRefusedNotReplaced) {
  auto connection = sqlite::Connection::open(QStringLiteral(":memory:"));
  // The first value ends inside a three-byte sequence, ff cannot occur in UTF-8 at all, and c3
  // lacks its continuation byte. CAST keeps the bytes unchecked, so the refusal has to come from
  // columnText.
  for (const char* bytes : {"61e282", "ff", "c3"}) {
    auto query = connection.prepare((std::string("SELECT CAST(x'") + bytes + "' AS TEXT)").c_str());
    ASSERT_TRUE(query.step());
    EXPECT_THROW(query.columnText(0), FormatError) << bytes;
  }
  auto valid = connection.prepare("SELECT CAST(x'636166c3a9' AS TEXT)");
  ASSERT_TRUE(valid.step());
  EXPECT_EQ(valid.columnText(0), QString::fromUtf8("caf\u00e9"));
}

TEST_F(SqliteTest, BindsNamedParameters) {
  auto insert = db_.prepare("INSERT INTO item(id, name) VALUES(:id, :name)");
  EXPECT_EQ(insert.parameterCount(), 2);
  // The names are bound in the opposite order to the SQL, so the match must go by name and not by
  // position.
  insert.bind(":name", QStringLiteral("Cetirizine")).bind(":id", 3).run();
  auto query = db_.prepare("SELECT name FROM item WHERE id=3");
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnText(0), QStringLiteral("Cetirizine"));
  try {
    insert.bind(":missing", 1);
    FAIL();
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Unknown SQL parameter :missing."));
  }
}

TEST_F(SqliteTest, FailedStepCarriesExtendedCodeAndStaysUsable) {
  auto insert = db_.prepare("INSERT INTO item(name) VALUES(?)");
  insert.bind(1, QStringLiteral("A")).run();
  insert.reset();
  insert.bind(1, QStringLiteral("A"));
  try {
    insert.run();
    FAIL();
  } catch (const SqliteError& error) {
    // The extended code holds the primary one in its low byte: SQLITE_CONSTRAINT_UNIQUE is 2067,
    // and 2067 & 0xff gives 19, SQLITE_CONSTRAINT.
    EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(error.primaryCode(), SQLITE_CONSTRAINT);
    EXPECT_EQ(error.message(), QStringLiteral("UNIQUE constraint failed: item.name"));
    EXPECT_STREQ(error.what(), "UNIQUE constraint failed: item.name");
  }
  // reset clears the bindings: the name is NULL now, which UNIQUE allows.
  insert.reset();
  insert.run();
  insert.reset();
  insert.bind(1, QStringLiteral("B")).run();
  // The rows are A, NULL and B; the refused duplicate added none.
  EXPECT_EQ(count(), 3);
}

TEST_F(SqliteTest, ExecAndPrepareReportSqliteMessages) {
  db_.exec("CREATE TRIGGER item_guard BEFORE DELETE ON item BEGIN SELECT RAISE(ABORT,'Items stay'); END");
  // The trigger fires per deleted row, so without a row the DELETE would succeed and the test
  // would reach FAIL.
  db_.exec("INSERT INTO item(name) VALUES('A')");
  try {
    db_.exec("DELETE FROM item");
    FAIL();
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_EQ(error.message(), QStringLiteral("Items stay"));
  }
  try {
    db_.prepare("SELEKT 1");
    FAIL();
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.primaryCode(), SQLITE_ERROR);
    EXPECT_EQ(error.message(), QStringLiteral("near \"SELEKT\": syntax error"));
    EXPECT_EQ(db_.lastErrorMessage(), error.message());
  }
  // SQLite compiles a lone comment without error but yields no statement, so there is no SQLite
  // code to report and the exception is an ArgumentError.
  EXPECT_THROW(db_.prepare("-- nothing"), ArgumentError);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  for (const bool commit : {false, true}) {
    db_.exec("DELETE FROM item");
    {
      // The inner braces end the transaction's life before the checks. Without a commit its
      // destructor must roll back, leaving 0 rows in the first pass and 1 in the second.
      Transaction transaction(db_, Transaction::Mode::Immediate);
      EXPECT_TRUE(db_.inTransaction());
      db_.exec("INSERT INTO item(name) VALUES('A')");
      if (commit) transaction.commit();
    }
    EXPECT_FALSE(db_.inTransaction());
    EXPECT_EQ(count(), commit ? 1 : 0) << commit;
  }
  Transaction explicitRollback(db_);
  db_.exec("INSERT INTO item(name) VALUES('B')");
  explicitRollback.rollback();
  EXPECT_FALSE(explicitRollback.active());
  // The one row is the A committed by the loop's last pass; B is gone.
  EXPECT_EQ(count(), 1);
  EXPECT_THROW(explicitRollback.commit(), StateError);
}

// Covers the three ways a savepoint can end: destruction undoes its rows, release keeps them,
// rollback undoes them. Released rows still depend on the outer transaction, which is why the
// commit comes before the check.
TEST_F(SqliteTest, SavepointRollsBackUnlessReleased) {
  Transaction transaction(db_);
  db_.exec("INSERT INTO item(name) VALUES('kept')");
  {
    Savepoint savepoint(db_, QStringLiteral("preview"));
    db_.exec("INSERT INTO item(name) VALUES('undone')");
  }
  {
    Savepoint savepoint(db_, QStringLiteral("second"));
    db_.exec("INSERT INTO item(name) VALUES('released')");
    savepoint.release();
  }
  {
    Savepoint savepoint(db_, QStringLiteral("third"));
    db_.exec("INSERT INTO item(name) VALUES('rolled')");
    savepoint.rollback();
  }
  transaction.commit();
  auto query = db_.prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM item ORDER BY id)");
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnText(0), QStringLiteral("kept,released"));
  // The outer parentheses are needed because the preprocessor would split the macro argument at
  // the comma inside the braces.
  EXPECT_THROW((Savepoint{db_, QStringLiteral("x; DROP TABLE item")}), ArgumentError);
}

TEST_F(SqliteTest, CustomFunctionsReturnValuesAndFailures) {
  // The function must be registered before any statement naming it is prepared. The explicit
  // return type lets branches yielding different types share one lambda, and the exception for
  // NULL must surface as an SQLite error with the same text.
  db_.createFunction("describe", 1, SQLITE_DETERMINISTIC, [](const FunctionArguments& args) -> Value {
    switch (args.type(0)) {
      case SQLITE_INTEGER:
        return args.int64(0) * 2;
      case SQLITE_FLOAT:
        return args.real(0) / 2;
      case SQLITE_TEXT:
        return args.text(0).toUpper();
      case SQLITE_BLOB:
        return QByteArray("b");
      default:
        throw StateError(QStringLiteral("describe needs a value."));
    }
  });
  auto query = db_.prepare("SELECT describe(21), describe(3.0), describe('ab'), typeof(describe(x'00'))");
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnInt64(0), 42);
  EXPECT_DOUBLE_EQ(query.columnDouble(1), 1.5);
  EXPECT_EQ(query.columnText(2), QStringLiteral("AB"));
  EXPECT_EQ(query.columnText(3), QStringLiteral("blob"));
  try {
    db_.prepare("SELECT describe(NULL)").step();
    FAIL();
  } catch (const SqliteError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("describe needs a value."));
  }
}

TEST_F(SqliteTest, CustomCollationOrdersRows) {
  // Swapping the operands inverts the order: comparing 'c' with 'a' evaluates "a".compare("c"),
  // which is negative, so c sorts first. The rows go in as a, c, b, so insertion order cannot pass
  // for the expected cba.
  db_.createCollation("reverse", [](std::string_view a, std::string_view b) { return b.compare(a); });
  db_.exec("INSERT INTO item(name) VALUES('a'),('c'),('b')");
  auto query = db_.prepare("SELECT group_concat(name, '') FROM (SELECT name FROM item ORDER BY name COLLATE reverse)");
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnText(0), QStringLiteral("cba"));
}

TEST_F(SqliteTest, ClosingWithLiveStatementsIsSafe) {
  db_.exec("INSERT INTO item(name) VALUES('A')");
  auto query = db_.prepare("SELECT name FROM item");
  // The query was prepared through db_ and must survive both the move and the close that follows.
  Connection moved = std::move(db_);
  EXPECT_FALSE(db_.isOpen());
  EXPECT_TRUE(moved.isOpen());
  moved.close();
  EXPECT_FALSE(moved.isOpen());
  // The handle lives on until its last statement is finalized.
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.columnText(0), QStringLiteral("A"));
  EXPECT_THROW(moved.exec("SELECT 1"), StateError);
}

// Statements of one text are reused; the reuse must never leak a binding,
// a half-read result or a lock from the caller before.
TEST_F(SqliteTest, ReusedStatementsStartClean) {
  db_.exec("INSERT INTO item(name) VALUES('A'),('B')");
  {
    // An unbound ?1 is NULL and matches both rows, while a bound B matches just one, so a leftover
    // binding would show in the results.
    auto first = db_.prepare("SELECT name FROM item WHERE name = ?1 OR ?1 IS NULL ORDER BY name");
    first.bind(1, QStringLiteral("B"));
    ASSERT_TRUE(first.step());
    // Two of one text at once are two statements.
    auto second = db_.prepare("SELECT name FROM item WHERE name = ?1 OR ?1 IS NULL ORDER BY name");
    ASSERT_TRUE(second.step());
    EXPECT_EQ(second.columnText(0), QStringLiteral("A"));
    EXPECT_EQ(first.columnText(0), QStringLiteral("B"));
  }  // both left mid-result
  auto again = db_.prepare("SELECT name FROM item WHERE name = ?1 OR ?1 IS NULL ORDER BY name");
  ASSERT_TRUE(again.step());
  // Reading A proves two things: a leaked binding of B would give B, and so would resuming
  // second's result, which stopped after A.
  EXPECT_EQ(again.columnText(0), QStringLiteral("A"));
  ASSERT_TRUE(again.step());
  EXPECT_FALSE(again.step());
  // No statement left behind holds the table.
  db_.exec("DROP TABLE item");
  // The same text was prepared before the drop, so a statement kept from then must not hide that
  // the table is gone.
  EXPECT_THROW(db_.prepare("SELECT name FROM item WHERE name = ?1 OR ?1 IS NULL ORDER BY name").step(), SqliteError);
}

}  // namespace sqlite_test
