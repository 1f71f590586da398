#include "data/file_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace carvelo {

#ifdef Q_OS_WIN

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::acquire(const QString& path, QString& failure) {
  const QString native = QDir::toNativeSeparators(path);
  const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failure = QString::fromStdString(std::system_category().message(static_cast<int>(::GetLastError())));
    return nullptr;
  }
  OVERLAPPED whole{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    failure = QString::fromStdString(std::system_category().message(static_cast<int>(::GetLastError())));
    ::CloseHandle(handle);
    return nullptr;
  }
  return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(reinterpret_cast<qintptr>(handle)));
}

ExclusiveFileLock::~ExclusiveFileLock() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

#else

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::acquire(const QString& path, QString& failure) {
  // Read-only is enough for flock and lets a copy lock an existing file in a
  // folder it cannot write; without O_NONBLOCK a FIFO put there would block
  // the open for good.
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    failure = QString::fromStdString(std::generic_category().message(errno));
    return nullptr;
  }
  // flock rather than fcntl: fcntl locks belong to the whole process, so two
  // stores in one process would not exclude each other.
  int result = 0;
  do {
    result = ::flock(descriptor, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    failure = QString::fromStdString(std::generic_category().message(errno));
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<ExclusiveFileLock>(new ExclusiveFileLock(descriptor));
}

// Closing the descriptor drops the lock.
ExclusiveFileLock::~ExclusiveFileLock() { ::close(static_cast<int>(handle_)); }

#endif

}  // namespace carvelo
