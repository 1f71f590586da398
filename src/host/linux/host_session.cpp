/*
 * Brings the application up inside a Qt window. The library is loaded first, then a session builds
 * the window and hands the library's run function a struct of pointers into itself, and after that
 * the Qt main loop runs until exit. Tasks from the messenger are queued onto that same loop. A
 * failure before the loop starts is reported and gives exit code 1.
 */
#include "linux/host_session.h"

#include "linux/app_library.h"
#include "linux/main_window.h"

#include <QApplication>
#include <QLibrary>
#include <QMessageBox>

#include <cstdio>

namespace carvelo::host {
namespace {

// Queued even when the caller is already on the main thread, so a task runs only after control has
// returned to the event loop.
void PostToMainLoop(HostMessenger::Task task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

}  // namespace

HostSession::HostSession(std::vector<std::string> entryArguments, std::string dataPath, std::string executablePath)
    : messenger_(&PostToMainLoop), arguments_(std::move(entryArguments)), dataPath_(std::move(dataPath)) {
  // The pointers borrow the strings' own buffers, so arguments_ must not change after this. The
  // closing null is not counted in argc: two arguments give argc 2 and three elements in argv_.
  for (const auto& argument : arguments_) argv_.push_back(argument.c_str());
  argv_.push_back(nullptr);
  window_ = std::make_unique<MainWindow>(messenger_, std::move(executablePath));
}

HostSession::~HostSession() { window_.reset(); }

bool HostSession::Start(CarveloAppRunFunction run) {
  embedder_.struct_size = sizeof(CarveloEmbedder);
  embedder_.view = window_->View();
  embedder_.data_path = dataPath_.c_str();
  embedder_.argc = static_cast<int>(arguments_.size());
  embedder_.argv = argv_.data();
  embedder_.messenger = messenger_.Embedder();
  // Zero from run means started; on another result the window is never shown.
  if (run == nullptr || run(&embedder_) != 0) return false;
  window_->ShowOnFirstFrame();
  return true;
}

void ReportStartupFailure(const QString& sentence) {
  std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
  const QString platform = QGuiApplication::platformName();
  // These two Qt platforms have no real screen, so a modal box would wait for a click that cannot
  // come.
  if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
    QMessageBox::critical(nullptr, QStringLiteral("CARVELO"), sentence);
  }
}

int RunHostProgram(const std::vector<std::string>& entryArguments) {
  const QString programFolder = QCoreApplication::applicationDirPath();
  QLibrary library;
  const AppLibraryLoad load = LoadAppLibrary(library, AppLibraryPath(programFolder));
  if (load.run == nullptr) {
    ReportStartupFailure(load.error);
    return 1;
  }
  HostSession session(entryArguments, (programFolder + QStringLiteral("/data")).toStdString(),
                      QCoreApplication::applicationFilePath().toStdString());
  if (!session.Start(load.run)) {
    ReportStartupFailure(QStringLiteral("CARVELO cannot start: the application did not start."));
    return 1;
  }
  // Set only after a successful start. From then on an accepted close calls exit(0), which ends
  // the exec() below.
  session.Window().SetQuitOnClose(true);
  return QApplication::exec();
}

}  // namespace carvelo::host
