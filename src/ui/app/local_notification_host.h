#pragma once

#include <QWidget>

#include <memory>

namespace carvelo {

class AppScope;
class ForegroundNotificationsScope;

// The container the app root puts around all pages; it shows its child
// unchanged and feeds the workspace's notification source with the app's
// foreground state and the current dashboard snapshot.
class LocalNotificationHost : public QWidget {
  Q_OBJECT

 public:
  LocalNotificationHost(AppScope& scope, QWidget* child, QWidget* parent = nullptr);
  ~LocalNotificationHost() override;

  QWidget* child() const { return child_; }
  // Null while no host program is attached.
  ForegroundNotificationsScope* source() const { return source_.get(); }

  // What the platform reported; true exactly for the active application.
  void applicationStateChanged(Qt::ApplicationState state);

 private:
  void feedSnapshot();

  AppScope& scope_;
  QWidget* child_;
  std::shared_ptr<ForegroundNotificationsScope> source_;
};

}  // namespace carvelo
