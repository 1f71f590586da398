#pragma once

#include "data/local/backup_recovery_package.h"
#include "data/local/local_database.h"
#include "data/local/protected_backup_format.h"
#include "data/local/sqlite.h"
#include "workspace_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace carvelo::testing {

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A provisioned pharmacy workspace at "<directory>/operational.sqlite" and
// its copy "<directory>/copy.sqlite", as an export takes it (no
// write-ahead log, so read-only checks leave no files beside it).
inline QString workspaceCopy(const QString& directory) {
  const QString workspace = directory + QStringLiteral("/operational.sqlite");
  const QString copy = directory + QStringLiteral("/copy.sqlite");
  seedPharmacy(workspace);
  LocalDatabase::open(workspace).backup(copy);
  return copy;
}

// The protected backup file of a database file, sealed under `key`, which
// was derived from the passphrase with the salt 32 × "s".
inline QByteArray sealedBackup(const QString& databasePath, const SecretBuffer& key) {
  const QByteArray database = readFile(databasePath);
  backup_format::Header header;
  {
    auto connection = sqlite::Connection::open(databasePath, sqlite::Connection::kReadOnly);
    auto version = connection.prepare("PRAGMA user_version");
    version.step();
    header.schema = static_cast<int>(version.columnInt64(0));
  }
  header.createdUtc = DateTime::utc(2026, 11, 10, 6, 0);
  header.plaintextBytes = database.size();
  header.salt = QByteArray(backup_format::kSaltBytes, 's');
  header.nonce = QByteArray(backup_format::kNonceBytes, 'n');
  return backup_format::seal(header, SecretBuffer(database.constData(), database.size()), key);
}

inline SecretBuffer sealingKey(const QString& passphrase) {
  return backup_format::deriveKey(backup_format::checkedPassphrase(passphrase),
                                  QByteArray(backup_format::kSaltBytes, 's'));
}

// A recovery package "<area>/<name>" as retaining writes it.
inline QString makePackage(const QString& area, const QString& name, const DateTime& createdUtc,
                           const QString& database) {
  const QString directory = area + QLatin1Char('/') + name;
  EXPECT_TRUE(QDir().mkpath(directory));
  const QString copy = directory + QStringLiteral("/workspace.sqlite");
  EXPECT_TRUE(QFile::copy(database, copy));
  writeFile(directory + QStringLiteral("/recovery.json"),
            recovery_package::encodeManifest(name, recovery_package::digest(copy), createdUtc));
  return directory;
}

}  // namespace carvelo::testing
