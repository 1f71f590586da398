#include "data/hosted/keychain_secure_store.h"

#include "data/hosted/event_loop_wait.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace carvelo::testing {
namespace keychain_secure_store_test {

// Set in a child run of this program that does the test's own part.
constexpr const char* kChildRun = "CARVELO_KEYCHAIN_TEST_CHILD";

bool isChildRun() { return std::getenv(kChildRun) != nullptr; }

void waitFor(QFuture<void> operation) {
  waitUntil([&operation] { return operation.isFinished(); }, 60000);
  operation.waitForFinished();
}

QString newKey() { return QStringLiteral("carvelo.smoke.") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Runs `command` (which ends by running this program's test `test`) with
// the child mark and `changes` on top of this environment; fails the test
// unless the child passes.
void expectChildPasses(const QString& program, QStringList arguments, const QString& test,
                       const QProcessEnvironment& changes) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildRun), QStringLiteral("1"));
  for (const QString& name : changes.keys()) environment.insert(name, changes.value(name));
  arguments << QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string())
            << QStringLiteral("--gtest_filter=") + test;
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(program, arguments);
  child.closeWriteChannel();
  ASSERT_TRUE(child.waitForFinished(120000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

// The real system keychain, in a private D-Bus session with a fresh
// gnome-keyring, so nothing of the machine's own keyring is touched.
TEST(KeychainSecureStoreSmokeTest, WritesReadsAndDeletesInARealKeyring) {
  if (!isChildRun()) {
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (session.isEmpty() || keyring.isEmpty()) {
      GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are needed for the keychain smoke test.";
    }
    const QTemporaryDir runtime;  // private (0700), as the session bus wants it
    QProcessEnvironment changes;
    changes.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The keyring files go there too, never into the user's own.
    changes.insert(QStringLiteral("XDG_DATA_HOME"), runtime.path());
    // The new login keyring is made and unlocked with a password read from standard input.
    expectChildPasses(session,
                      {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("printf smoke | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                                      "&& exec \"$0\" \"$1\"")},
                      QStringLiteral("KeychainSecureStoreSmokeTest.*"), changes);
    return;
  }
  ensureApplication();
  KeychainSecureStore store(QStringLiteral("CARVELO smoke test"));
  const QString key = newKey();
  EXPECT_EQ(awaitOnEventLoop(store.read(key)), std::nullopt);
  waitFor(store.write(key, QStringLiteral("refresh-token")));
  EXPECT_EQ(awaitOnEventLoop(store.read(key)), QStringLiteral("refresh-token"));
  waitFor(store.remove(key));
  EXPECT_EQ(awaitOnEventLoop(store.read(key)), std::nullopt);
  waitFor(store.remove(key));  // already gone
}

// With no keychain to reach, a write fails: the secret never lands in a
// plain settings file instead.
TEST(KeychainSecureStoreTest, WithoutAKeychainAWriteFailsAndNothingIsKeptInPlain) {
  if (!isChildRun()) {
    const QTemporaryDir home;
    QProcessEnvironment changes;
    changes.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    changes.insert(QStringLiteral("HOME"), home.path());
    changes.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    changes.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    changes.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString());
    expectChildPasses(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\"")},
                      QStringLiteral("KeychainSecureStoreTest.WithoutAKeychain*"), changes);
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
    return;
  }
  ensureApplication();
  KeychainSecureStore store(QStringLiteral("CARVELO test"));
  EXPECT_THROW(waitFor(store.write(newKey(), QStringLiteral("refresh-token"))), SecureStoreError);
}

}  // namespace keychain_secure_store_test
}  // namespace carvelo::testing
