#include "data/durable_file.h"

#include "core/support/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

using namespace carvelo;

namespace durable_file_test {

// Files this process writes stop growing at `bytes`, as on a disk that
// fills up: a write that crosses the limit is cut short, the next one fails.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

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
    const FileSizeLimit limit(4096);
    replaceFileDurably(target, bytes, QStringLiteral(".scratch-"));
    FAIL() << "the write did not fail";
  } catch (const StateError& error) {
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Could not write ")));
    EXPECT_TRUE(error.message().endsWith(QStringLiteral(": ") + reason)) << error.message().toStdString();
  }
  EXPECT_EQ(contentOf(target), QByteArray("previous"));
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("document.json")});

  replaceFileDurably(target, bytes, QStringLiteral(".scratch-"));
  EXPECT_EQ(contentOf(target), bytes);
}

}  // namespace durable_file_test
