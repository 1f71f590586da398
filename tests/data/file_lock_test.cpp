#include "data/file_lock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace carvelo;

namespace file_lock_test {

// Whether another open of `path` could take the lock right now.
bool lockIsFree(const QString& path) {
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  ::close(descriptor);
  return free;
}

TEST(ExclusiveFileLock, ExcludesEveryOtherHolderUntilItGoes) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("document.lock"));
  QString failure;
  {
    const std::unique_ptr<ExclusiveFileLock> lock = ExclusiveFileLock::acquire(path, failure);
    ASSERT_NE(lock, nullptr) << failure.toStdString();
    // Another holder in this very process is excluded too.
    EXPECT_FALSE(lockIsFree(path));
  }
  EXPECT_TRUE(lockIsFree(path));
  EXPECT_TRUE(QFile::exists(path));

  EXPECT_EQ(ExclusiveFileLock::acquire(folder.filePath(QStringLiteral("absent/document.lock")), failure), nullptr);
  EXPECT_EQ(failure, QStringLiteral("No such file or directory"));
}

// A process that asks for the lock while another holds it sees everything
// the holder wrote before letting go.
TEST(ExclusiveFileLock, AnotherProcessWaitsForTheHolder) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("document.lock"));
  const QString data = folder.filePath(QStringLiteral("document"));
  int held[2];
  int seen[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(seen), 0);
  // Forked before the lock is taken: a child would otherwise inherit the
  // holder's descriptor, and with it the lock.
  const pid_t child = ::fork();
  if (child == 0) {
    char signal = 0;
    [[maybe_unused]] const ssize_t got = ::read(held[0], &signal, 1);
    QString failure;
    const std::unique_ptr<ExclusiveFileLock> lock = ExclusiveFileLock::acquire(path, failure);
    QFile file(data);
    const QByteArray content = lock && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("no lock");
    [[maybe_unused]] const ssize_t written = ::write(seen[1], content.constData(), content.size());
    ::_exit(0);
  }
  ::close(held[0]);
  ::close(seen[1]);
  {
    QString failure;
    const std::unique_ptr<ExclusiveFileLock> lock = ExclusiveFileLock::acquire(path, failure);
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(::write(held[1], "h", 1), 1);
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("written while held");
  }
  ::close(held[1]);

  char content[64] = {};
  const ssize_t read = ::read(seen[0], content, sizeof content - 1);
  ::close(seen[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(QByteArray(content, static_cast<int>(std::max<ssize_t>(read, 0))), QByteArray("written while held"));
}

}  // namespace file_lock_test
