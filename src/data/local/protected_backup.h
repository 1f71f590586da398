#pragma once

#include "data/local/protected_backup_exception.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace carvelo {

class SqliteBusinessRepository;

// The bytes of a protected backup file of the repository's workspace,
// encrypted under `passphrase`. The plaintext copy lives only in a private
// scratch directory inside the existing directory `scratchRoot`, which is
// gone again when the future completes. Fails with
// ProtectedBackupException.
QFuture<QByteArray> exportEncrypted(SqliteBusinessRepository& repository, const QString& passphrase,
                                    const QString& scratchRoot);

// Checks and decrypts a protected backup file and writes a checked database
// file at `destination`, which must not exist and is never replaced. The
// plaintext passes through a scratch directory inside the existing
// directory `scratchRoot`, removed on every path. Fails with
// ProtectedBackupException.
QFuture<void> restoreEncrypted(const QByteArray& bytes, const QString& passphrase, const QString& destination,
                               const QString& scratchRoot);

// Deletes a scratch directory and everything in it, retrying a failed
// deletion up to 20 times 100 ms apart; a missing directory counts as
// deleted. ProtectedBackupException when the last attempt fails.
void deletePlaintextScratch(const QString& directory);

}  // namespace carvelo
