/*
 * Checks how a recovery package is encoded, hashed and validated. Fixed expectations pin down the
 * manifest bytes and the digest. The fixture then builds real packages on disk from a copied
 * workspace database, and validatedTime must give the creation time of an intact one and nothing
 * for a spoiled one. The spoiling cases start from a package that would pass, so a refusal can be
 * traced to the change made.
 */
#include "data/local/backup_recovery_package.h"

#include "backup_recovery_test_support.h"
#include "core/support/errors.h"
#include "data/local/backup_recovery_protected_paths.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace carvelo {
namespace backup_recovery_package_test {

using testing::readFile;
using testing::writeFile;

// The 250 milliseconds appear in the manifest as ".250Z". The wall-clock case below searches for
// that exact text, so a change here must be carried over there.
const DateTime kCreated = DateTime::utc(2026, 11, 10, 6, 0, 0, 250000);

TEST(RecoveryManifestTest, FiveMembersInFixedOrder) {
  // Compared byte for byte, so member order, the lack of spaces and the three-digit milliseconds
  // all belong to the format.
  EXPECT_EQ(recovery_package::encodeManifest(QStringLiteral("recovery-abc"), QString(64, QLatin1Char('0')), kCreated),
            QByteArray(R"({"format":1,"directory":"recovery-abc","inspectionOnly":true,"sha256":")") +
                QByteArray(64, '0') + R"(","createdUtc":"2026-11-10T06:00:00.250Z"})");
}

TEST(RecoveryDigestTest, HashesFilesOfTheDatabaseSizesOnly) {
  QTemporaryDir temp;
  const QString path = temp.filePath(QStringLiteral("workspace.sqlite"));
  writeFile(path, QByteArray(100, 'x'));
  EXPECT_EQ(recovery_package::digest(path),
            QString::fromLatin1(QCryptographicHash::hash(QByteArray(100, 'x'), QCryptographicHash::Sha256).toHex()));
  // 100 bytes are hashed, 99 are refused, and a missing file is refused with the same error
  // instead of giving the digest of empty content.
  writeFile(path, QByteArray(99, 'x'));
  EXPECT_THROW(recovery_package::digest(path), StateError);
  EXPECT_THROW(recovery_package::digest(temp.filePath(QStringLiteral("absent"))), StateError);
}

class RecoveryPackageValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(area()));
    database_ = testing::workspaceCopy(temp_.path());
  }
  QString area() const { return temp_.filePath(QStringLiteral("area")); }
  QString package(const QString& name = QStringLiteral("recovery-one")) {
    return testing::makePackage(area(), name, kCreated, database_);
  }
  // Rewrites one manifest member as JSON text.
  static void editManifest(const QString& directory, const char* before, const char* after) {
    const QString path = directory + QStringLiteral("/recovery.json");
    QByteArray manifest = readFile(path);
    // An edit that finds nothing would leave a valid manifest behind, so the text it looked for is
    // reported. The assertion ends just this helper, not the calling test.
    ASSERT_TRUE(manifest.contains(before)) << before;
    writeFile(path, manifest.replace(before, after));
  }

  QTemporaryDir temp_;
  QString database_;
  // Lies outside the temporary directory, so a refusal with these paths does not come from
  // protection.
  RecoveryProtectedPaths unrelated_{QStringLiteral("/nonexistent/operational.sqlite")};
};

TEST_F(RecoveryPackageValidationTest, AValidPackageGivesItsTime) {
  EXPECT_EQ(recovery_package::validatedTime(package(), unrelated_), kCreated);
}

TEST_F(RecoveryPackageValidationTest, InvalidPackagesAreNotValidated) {
  struct Case {
    const char* what;
    std::function<void(const QString&)> spoil;
  };
  // Inserting after "{" puts the additional member first and leaves the other five as they were.
  // Padding with 2100 spaces before "}" keeps the JSON valid, so the size alone is wrong.
  const std::vector<Case> cases = {
      {"third file", [](const QString& d) { writeFile(d + "/notes.txt", "x"); }},
      {"missing manifest", [](const QString& d) { QFile::remove(d + "/recovery.json"); }},
      {"changed database",
       [](const QString& d) {
         QFile file(d + "/workspace.sqlite");
         file.open(QIODevice::Append);
         file.write("x");
       }},
      {"manifest of another package", [](const QString& d) { editManifest(d, "recovery-one", "recovery-two"); }},
      {"format 1.0", [](const QString& d) { editManifest(d, "\"format\":1", "\"format\":1.0"); }},
      {"not inspection-only", [](const QString& d) { editManifest(d, "true", "false"); }},
      {"wall-clock time", [](const QString& d) { editManifest(d, ".250Z", ".250"); }},
      {"sixth member", [](const QString& d) { editManifest(d, "{", "{\"extra\":1,"); }},
      {"repeated member", [](const QString& d) { editManifest(d, "{", "{\"format\":1,"); }},
      {"uppercase digest",
       [](const QString& d) {
         const QByteArray hex = recovery_package::digest(d + "/workspace.sqlite").toLatin1();
         editManifest(d, hex.constData(), hex.toUpper().constData());
       }},
      {"manifest over 2048 bytes",
       [](const QString& d) { editManifest(d, "}", (QByteArray(2100, ' ') + "}").constData()); }},
      {"database replaced by a link",
       [](const QString& d) {
         // The real database moves one level up into the area and the link points at it. Content
         // and digest still match, so the refusal rests on the link itself.
         QFile::rename(d + "/workspace.sqlite", d + "/../real.sqlite");
         QFile::link(d + "/../real.sqlite", d + "/workspace.sqlite");
       }},
  };
  for (const Case& c : cases) {
    const QString directory = package();
    c.spoil(directory);
    EXPECT_FALSE(recovery_package::validatedTime(directory, unrelated_).has_value()) << c.what;
    // The next case reuses the name recovery-one, and QFile::copy does not overwrite an existing
    // file, so the old package must be gone first.
    ASSERT_TRUE(QDir(directory).removeRecursively());
    QFile::remove(area() + QStringLiteral("/real.sqlite"));
  }
}

TEST_F(RecoveryPackageValidationTest, AProtectedPackageIsNotValidated) {
  const QString directory = package();
  // The same package validates with unrelated_; here the protected path is its own database file,
  // and that alone makes the result empty.
  const RecoveryProtectedPaths protectedPaths(directory + QStringLiteral("/workspace.sqlite"));
  EXPECT_FALSE(recovery_package::validatedTime(directory, protectedPaths).has_value());
}

TEST_F(RecoveryPackageValidationTest, ADatabaseThatIsNoWorkspaceIsNotValidated) {
  const QString other = temp_.filePath(QStringLiteral("other.sqlite"));
  {
    auto connection = sqlite::Connection::open(other);
    connection.exec("CREATE TABLE t(x); PRAGMA user_version=9;");
  }
  // makePackage hashes the copy it makes, so manifest and digest are right; the content of the
  // database is what fails.
  const QString directory = testing::makePackage(area(), QStringLiteral("recovery-two"), kCreated, other);
  EXPECT_FALSE(recovery_package::validatedTime(directory, unrelated_).has_value());
}

}  // namespace backup_recovery_package_test
}  // namespace carvelo
