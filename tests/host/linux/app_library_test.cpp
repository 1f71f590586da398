/*
 * Checks where the application library is looked for and how a failed load is reported: a null run
 * function together with an error text. The last test follows that failure through the whole
 * program, which returns 1.
 */
#include "linux/app_library.h"

#include "host/linux/qt_test_support.h"
#include "linux/host_session.h"

#include <gtest/gtest.h>

#include <QLibrary>
#include <QLibraryInfo>

namespace carvelo::host {
namespace app_library_test {

TEST(AppLibrary, LivesInTheDataFolderBesideTheProgram) {
  EXPECT_EQ(AppLibraryPath("/opt/carvelo"), "/opt/carvelo/data/libapp.so");
}

TEST(AppLibrary, AMissingLibraryIsReportedNotFatal) {
  QLibrary library;
  const auto load = LoadAppLibrary(library, "/nonexistent/data/libapp.so");
  EXPECT_EQ(load.run, nullptr);
  EXPECT_EQ(load.error,
            "CARVELO cannot start: the application library \"/nonexistent/data/libapp.so\" could "
            "not be loaded.");
}

TEST(AppLibrary, ALibraryWithoutTheEntryPointIsRefused) {
  QLibrary library;
  // Qt's own test library loads but lacks the entry point, so the test gets past loading and
  // reaches the symbol lookup. It has to exist in Qt's library folder, or the error would be the
  // "could not be loaded" one.
  const QString other = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Test.so.6");
  const auto load = LoadAppLibrary(library, other);
  EXPECT_EQ(load.run, nullptr);
  EXPECT_TRUE(load.error.contains("has no entry point")) << load.error.toStdString();
}

TEST(AppLibrary, TheProgramEndsWithOneWhenItsLibraryIsMissing) {
  testing::EnsureQtApplication();
  testing::XdgSandbox sandbox;
  // The test program's folder has no "data/libapp.so".
  EXPECT_EQ(RunHostProgram({}), 1);
}

}  // namespace app_library_test
}  // namespace carvelo::host
