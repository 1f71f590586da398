#pragma once

#include "portable/host_messenger.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QEvent;
class QWidget;

namespace carvelo {
class AppScope;
class CarveloApp;
}  // namespace carvelo

namespace carvelo::bench {

class PaintedHostWindow;

// The program as its local mode runs on a workspace file: the host's window
// with the application library's start in it (fonts, theme, app root,
// shell, router and pages), on the stored shop's business day. Input is
// posted to it and delivered by its own event loop, as the system's is, and
// a wait ends when the window has painted what it waited for and what
// follows at once (a part fitted once the frame is drawn): the clock of a
// benchmark runs from the input to the end of that last paint of the
// window's backing store.
class ProgramWindow {
 public:
  // Milliseconds from the start: the app root in the host's view, the
  // workspace's snapshot at hand, the dashboard's figures painted.
  struct StartTimes {
    double rootPlaced = 0;
    double snapshotLoaded = 0;
    double figuresPainted = 0;
  };

  // Starts the program and returns once the dashboard's figures are painted.
  explicit ProgramWindow(const QString& workspacePath);
  ~ProgramWindow();
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  AppScope& scope() const;
  CarveloApp& app() const;
  // The page of the current location.
  QWidget* page() const;
  template <typename Page>
  Page* pageAs() const {
    return dynamic_cast<Page*>(page());
  }
  // The sidebar's entry of a destination ("/returns").
  QAbstractButton* sidebarEntry(const QString& path) const;

  // Runs the event loop until a paint of the window began with `shown`
  // holding and has ended, then runs what is already due, painting
  // included. The milliseconds from `since` (a steady-clock time) to the
  // end of the last paint; none after `seconds` without the awaited paint.
  using Time = std::chrono::steady_clock::time_point;
  std::optional<double> waitUntilPainted(Time since, const std::function<bool()>& shown, int seconds = 60);
  // A left click on `button` (press and release posted at its centre), then
  // the wait; the milliseconds from the click.
  std::optional<double> click(QAbstractButton* button, const std::function<bool()>& shown);
  // A key pressed and released in `field`, which takes the focus, then the
  // wait; the milliseconds from the key.
  std::optional<double> type(QWidget* field, int key, const QString& text, const std::function<bool()>& shown);
  // Goes to the destination through its sidebar entry and waits until it is
  // shown; the milliseconds from the click.
  std::optional<double> open(const QString& path, const std::function<bool()>& shown);

  // How many paints the window has finished.
  int paints() const;
  const StartTimes& startTimes() const { return startTimes_; }

 private:
  std::optional<double> post(QWidget* target, QEvent* first, QEvent* second, const std::function<bool()>& shown);

  std::unique_ptr<host::HostMessenger> messenger_;
  std::unique_ptr<PaintedHostWindow> window_;
  StartTimes startTimes_;
};

// Whether the start page shows its figures (not its loading card).
bool dashboardFiguresShown(const ProgramWindow& program);

}  // namespace carvelo::bench
