#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace carvelo {

class AppScope;

inline const QString kResetDoneText = QStringLiteral("Demo data reset successfully.");
inline const QString kResetFailedPrefix =
    QStringLiteral("Reset was not saved. Existing demo data is unchanged. Check storage access and retry. ");

// The demo data reset of the settings screen: one confirmed reset at a
// time; its outcome stays until the next reset starts.
class DemoResetController : public QObject {
  Q_OBJECT

 public:
  // Asks the user: true resets, false cancels, nothing was a dismissal.
  using Confirm = std::function<std::optional<bool>()>;

  DemoResetController(AppScope& scope, Confirm confirm, QObject* parent = nullptr);

  // Only the in-memory session repository can be reset.
  bool isResettable() const;
  // The button's state: no reset running, no question open, a settled snapshot.
  bool canReset() const;
  bool isResetting() const { return resetting_; }
  const std::optional<QString>& error() const { return error_; }
  bool isDone() const { return done_; }

  void reset();

 signals:
  void changed();

 private:
  AppScope& scope_;
  Confirm confirm_;
  bool confirming_ = false;
  bool resetting_ = false;
  std::optional<QString> error_;
  bool done_ = false;
};

}  // namespace carvelo
