#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace carvelo {

// Where the application stands in its life, as the signed-in root reads it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

QString toName(AppLifecycleState state);

// The application's lifecycle: the state it is in (none while nothing is
// known yet) and each change.
class AppLifecycle : public QObject {
  Q_OBJECT

 public:
  explicit AppLifecycle(std::optional<AppLifecycleState> state = std::nullopt, QObject* parent = nullptr);

  // Follows the running application: its active, inactive, hidden and
  // suspended states, and detached once it is about to quit. Every program
  // starts inactive until a window of it is first activated, so that start
  // says nothing yet and reads as no state.
  static AppLifecycle* ofApplication(QObject* parent = nullptr);

  std::optional<AppLifecycleState> state() const { return state_; }
  // Takes a new state; a state equal to the current one is no change.
  void report(AppLifecycleState state);

 signals:
  void changed(AppLifecycleState state);

 private:
  std::optional<AppLifecycleState> state_;
};

}  // namespace carvelo
