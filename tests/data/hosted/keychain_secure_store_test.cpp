#include "data/hosted/keychain_secure_store.h"

#include "data/hosted/event_loop_wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace carvelo::testing {
namespace {

// Set in the child that runs inside its own D-Bus session and keyring.
constexpr const char* kInsideSession = "CARVELO_KEYCHAIN_SMOKE_SESSION";

void waitFor(QFuture<void> operation) {
  waitUntil([&operation] { return operation.isFinished(); }, 60000);
  operation.waitForFinished();
}

// The real system keychain, in a private D-Bus session with a fresh
// gnome-keyring, so nothing of the machine's own keyring is touched.
TEST(KeychainSecureStoreSmokeTest, WritesReadsAndDeletesInARealKeyring) {
  if (!std::getenv(kInsideSession)) {
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (session.isEmpty() || keyring.isEmpty()) {
      GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are needed for the keychain smoke test.";
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideSession), QStringLiteral("1"));
    const QTemporaryDir runtime;  // private (0700), as the session bus wants it
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The keyring files go there too, never into the user's own.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), runtime.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The new login keyring is made and unlocked with a password read from standard input.
    child.start(session,
                {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("printf smoke | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                                "exec \"$0\" --gtest_filter=KeychainSecureStoreSmokeTest.*"),
                 QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string())});
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    return;
  }
  ensureApplication();
  KeychainSecureStore store(QStringLiteral("CARVELO smoke test"));
  const QString key = QStringLiteral("carvelo.smoke.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  EXPECT_EQ(awaitOnEventLoop(store.read(key)), std::nullopt);
  waitFor(store.write(key, QStringLiteral("refresh-token")));
  EXPECT_EQ(awaitOnEventLoop(store.read(key)), QStringLiteral("refresh-token"));
  waitFor(store.remove(key));
  EXPECT_EQ(awaitOnEventLoop(store.read(key)), std::nullopt);
  waitFor(store.remove(key));  // already gone
}

}  // namespace
}  // namespace carvelo::testing
