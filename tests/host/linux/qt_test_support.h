#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

namespace carvelo::host::testing {

// One QApplication for the whole test program (gtest_main owns main()).
// Never destroyed: at exit the platform's input devices would go after the
// platform itself.
inline QApplication& EnsureQtApplication() {
  static int argc = 1;
  static char name[] = "host_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// Points the XDG data and config homes at a fresh folder for one test.
class XdgSandbox {
 public:
  XdgSandbox() {
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
  }
  QString Path() const { return dir_.path(); }
  std::string StateDirectory() const { return (dir_.path() + "/data/CARVELO/WindowsIntegration/v1").toStdString(); }
  std::string AutostartEntry() const { return (dir_.path() + "/config/autostart/carvelo.desktop").toStdString(); }

 private:
  QTemporaryDir dir_;
};

inline void DrainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace carvelo::host::testing
