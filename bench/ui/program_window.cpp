/*
 * Runs the application inside the benchmark process over a stored workspace and measures the time
 * from an input event to the end of the painting it causes. The constructor creates the messenger
 * and window, starts the application in it and waits for the dashboard's figures. After that,
 * click(), type() and open() post a pair of events, and the window runs an event loop until an
 * update request begins with the caller's condition true. Times are in milliseconds, and an empty
 * result means that the target was absent or the wait ran out.
 */
#include "ui/program_window.h"

#include "app/app_scope.h"
#include "app/application_environment.h"
#include "app/session/startup.h"
#include "data/local/sqlite_business_repository.h"
#include "features/dashboard/dashboard_screen.h"
#include "linux/main_window.h"
#include "support/stored_workspace.h"
#include "ui/app/application_entry.h"
#include "ui/app/application_root.h"
#include "ui/app/carvelo_app.h"
#include "ui/shell/desktop_sidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <utility>

namespace carvelo::bench {

// The host's window, which notes each paint: Qt paints a window's widgets
// into its backing store and flushes it while the window handles an update
// request.
class PaintedHostWindow : public host::MainWindow {
 public:
  using MainWindow::MainWindow;
  using Time = ProgramWindow::Time;

  // Runs the event loop until a paint began with `shown` holding and ended,
  // then what is already due; the end of the last paint, if one was awaited.
  std::optional<Time> waitUntilPainted(const std::function<bool()>& shown, int seconds) {
    QEventLoop loop;
    shown_ = shown;
    loop_ = &loop;
    awaited_ = false;
    // The loop is the timer's context object, so a timeout still pending when this function
    // returns is dropped with it.
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    loop_ = nullptr;
    shown_ = nullptr;
    if (!awaited_) return std::nullopt;
    // What the paint set off at once (a part fitted once the frame is
    // drawn), until a turn of the loop paints nothing more.
    for (int quietTurns = 0; quietTurns < 2;) {
      const int before = paints_;
      QCoreApplication::processEvents();
      quietTurns = paints_ == before ? quietTurns + 1 : 0;
    }
    // May be later than the awaited paint, as follow-up paints move it forward.
    return lastPaintEnd_;
  }

  int paints() const { return paints_; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest) return MainWindow::event(event);
    // Asked before the base class paints: a condition that becomes true during the paint might not
    // be in that frame, so it has to wait for the next one.
    const bool awaited = shown_ && shown_();
    const bool handled = MainWindow::event(event);
    ++paints_;
    lastPaintEnd_ = std::chrono::steady_clock::now();
    // Paints outside a wait are counted but end nothing. Clearing shown_ keeps later paints from
    // evaluating the condition again.
    if (awaited && loop_) {
      awaited_ = true;
      shown_ = nullptr;
      loop_->quit();
    }
    return handled;
  }

 private:
  std::function<bool()> shown_;
  QEventLoop* loop_ = nullptr;
  bool awaited_ = false;
  int paints_ = 0;
  Time lastPaintEnd_;
};

namespace program_window {

// The local mode's start over the stored shop, read on its business day.
StartupSteps localModeOver(const QString& workspacePath) {
  // Both steps take their identity from benchWorkspace(), so the environment and the repository
  // agree on the shop. The path is captured by value because the step runs after this function has
  // returned.
  return {
      .readEnvironment =
          [] {
            const LocalWorkspace workspace = benchWorkspace();
            return ApplicationEnvironment(ApplicationMode::local, workspace.shopId, workspace.actorId);
          },
      .createRepository = [workspacePath](const ApplicationEnvironment&) -> std::shared_ptr<DemoRepository> {
        SqliteRepositoryOptions options;
        options.clock = [] { return benchNow(); };
        return std::make_shared<SqliteBusinessRepository>(workspacePath, benchWorkspace(), options);
      },
  };
}

// The folder holding "assets", as the host's "data" folder does.
QByteArray dataFolder() {
  QDir assets(QStringLiteral(CARVELO_ASSETS_DIR));
  // Goes from the assets folder to its parent: ".../data/assets" gives ".../data".
  assets.cdUp();
  return QFile::encodeName(assets.absolutePath());
}

}  // namespace program_window

ProgramWindow::ProgramWindow(const QString& workspacePath)
    : messenger_(std::make_unique<host::HostMessenger>([](host::HostMessenger::Task task) {
        // Queued, so a task runs from the application thread's event loop and not inside the call
        // that hands it over.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
      })) {
  const Time start = std::chrono::steady_clock::now();
  const auto elapsed = [start] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  // As the host session starts the application library in its window.
  window_ = std::make_unique<PaintedHostWindow>(*messenger_, QCoreApplication::applicationFilePath().toStdString());
  // Static because the embedder gets a bare pointer into these bytes, which must stay valid after
  // the constructor.
  static const QByteArray data = program_window::dataFolder();
  CarveloEmbedder embedder{};
  embedder.struct_size = sizeof(CarveloEmbedder);
  embedder.view = window_->View();
  embedder.data_path = data.constData();
  embedder.messenger = messenger_->Embedder();
  // What `carvelo_app_run` does, with this process's steps rather than a build's.
  if (runApplication(&embedder, program_window::localModeOver(workspacePath)) != 0) return;
  startTimes_.rootPlaced = elapsed();
  DashboardSource& dashboard = scope().dashboardProvider();
  // Keeps the first time data is present; 0 means not yet noted. It captures constructor locals by
  // reference, so it must be disconnected before they go away.
  const auto noteLoaded = [this, &dashboard, &elapsed] {
    if (startTimes_.snapshotLoaded == 0 && dashboard.current().hasData()) startTimes_.snapshotLoaded = elapsed();
  };
  const QMetaObject::Connection loaded = QObject::connect(&dashboard, &StateSource::changed, noteLoaded);
  // The data may have arrived before the connection was made, in which case no signal would report
  // it.
  noteLoaded();
  window_->ShowOnFirstFrame();
  window_->activateWindow();
  // Measured from the start of the constructor's clock, so this includes building the window and
  // starting the application.
  const std::optional<double> painted = waitUntilPainted(start, [this] { return dashboardFiguresShown(*this); });
  QObject::disconnect(loaded);
  // Stays 0 when the figures were not painted in time.
  startTimes_.figuresPainted = painted.value_or(0);
}

ProgramWindow::~ProgramWindow() {
  // The window was built on the messenger, so it goes first; then pending deleteLater() deletions
  // are carried out while the messenger still exists.
  window_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  messenger_.reset();
}

AppScope& ProgramWindow::scope() const { return app().scope(); }

// Needs a running application root; page() below checks for one instead and returns null, so it
// can be polled.
CarveloApp& ProgramWindow::app() const { return *runningApplicationRoot()->app(); }

QWidget* ProgramWindow::page() const {
  const ApplicationRoot* root = runningApplicationRoot();
  return root && root->app() ? root->app()->page() : nullptr;
}

QAbstractButton* ProgramWindow::sidebarEntry(const QString& path) const {
  const auto* sidebar = app().findChild<DesktopSidebar*>(QStringLiteral("desktop-navigation"));
  return sidebar ? sidebar->entry(path) : nullptr;
}

std::optional<double> ProgramWindow::waitUntilPainted(Time since, const std::function<bool()>& shown, int seconds) {
  const std::optional<Time> painted = window_->waitUntilPainted(shown, seconds);
  if (!painted) return std::nullopt;
  return std::chrono::duration<double, std::milli>(*painted - since).count();
}

std::optional<double> ProgramWindow::post(QWidget* target, QEvent* first, QEvent* second,
                                          const std::function<bool()>& shown) {
  // The clock starts before posting, so the wait in the event queue is part of the time. Qt's
  // event queue takes ownership of both events.
  const Time since = std::chrono::steady_clock::now();
  QCoreApplication::postEvent(target, first);
  QCoreApplication::postEvent(target, second);
  return waitUntilPainted(since, shown);
}

std::optional<double> ProgramWindow::click(QAbstractButton* button, const std::function<bool()>& shown) {
  if (!button) return std::nullopt;
  // Aims at the middle of the button, given in button, window and screen coordinates as the mouse
  // event needs them.
  const QPointF local = QRectF(button->rect()).center();
  const QPointF scene = button->mapTo(button->window(), local);
  const QPointF global = button->mapToGlobal(local);
  return post(
      button,
      new QMouseEvent(QEvent::MouseButtonPress, local, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier),
      new QMouseEvent(QEvent::MouseButtonRelease, local, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier),
      shown);
}

std::optional<double> ProgramWindow::type(QWidget* field, int key, const QString& text,
                                          const std::function<bool()>& shown) {
  if (!field) return std::nullopt;
  // Focus is moved before post() starts its clock, so the focus change itself is not timed.
  if (!field->hasFocus()) field->setFocus(Qt::OtherFocusReason);
  return post(field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text),
              new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text), shown);
}

std::optional<double> ProgramWindow::open(const QString& path, const std::function<bool()>& shown) {
  // A path with no sidebar entry gives a null button, which click() turns into an empty result.
  return click(sidebarEntry(path), shown);
}

int ProgramWindow::paints() const { return window_->paints(); }

bool dashboardFiguresShown(const ProgramWindow& program) {
  const auto* dashboard = program.pageAs<DashboardScreen>();
  // Also false while another page is current or the dashboard has no content widget yet, so it can
  // be asked from the first paint on.
  return dashboard && dashboard->content() && dashboard->content()->isVisible();
}

}  // namespace carvelo::bench
