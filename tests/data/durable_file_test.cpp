/*
 * Checks that replacing a file is all or nothing: a write that fails halfway keeps the old
 * content, removes its scratch file and reports the system's reason.
 */
#include "data/durable_file.h"

#include "core/support/errors.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace carvelo;

namespace durable_file_test {

using carvelo::testing::FileSizeLimit;

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReplaceFileDurably, AWriteCutShortReportsTheSystemsReason) {
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("document.json"));
  replaceFileDurably(target, "previous", QStringLiteral(".scratch-"));
  const QByteArray bytes(64 * 1024, 'x');
  try {
    // The 64 KiB write crosses this 4096-byte limit partway. The limit ends with the try block, so
    // the last replacement below can succeed.
    const FileSizeLimit limit(4096);
    replaceFileDurably(target, bytes, QStringLiteral(".scratch-"));
    FAIL() << "the write did not fail";
  } catch (const StateError& error) {
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Could not write ")));
    EXPECT_TRUE(error.message().endsWith(QStringLiteral(": ") + reason)) << error.message().toStdString();
  }
  EXPECT_EQ(contentOf(target), QByteArray("previous"));
  // Hidden entries are listed because the scratch name starts with a dot, and a leftover would
  // otherwise go unseen.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("document.json")});

  replaceFileDurably(target, bytes, QStringLiteral(".scratch-"));
  EXPECT_EQ(contentOf(target), bytes);
}

}  // namespace durable_file_test
