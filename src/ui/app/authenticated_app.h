#pragma once

#include "app/application_environment.h"
#include "channel/binary_messenger.h"
#include "ui/app/app_lifecycle.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>

class QTimer;
class QVBoxLayout;

namespace carvelo {

class AppScope;
class CarveloApp;
class DemoRepository;
class CustomerAccessScreen;
class MethodChannel;
class WorkspaceAccessSession;

// The root of the signed-in mode: the customer access screen until the
// session has a ready workspace with its business profile, then the main
// app over the session's repository, in a root scope of its own for each
// repository. It tells the session whether the app is in the foreground
// (in hosted production as the host's window says, elsewhere as the
// application's lifecycle says), runs the regular access check and
// re-checks a pending device approval.
class AuthenticatedApp : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // The host program's messenger; none: the one start-up took.
    std::shared_ptr<BinaryMessenger> messenger;
    // The application's lifecycle; none: the running application's.
    AppLifecycle* lifecycle = nullptr;
    std::chrono::milliseconds accessInterval{std::chrono::seconds(300)};
    std::chrono::milliseconds approvalInterval{std::chrono::seconds(20)};
    std::chrono::milliseconds foregroundInterval{std::chrono::seconds(1)};
    std::chrono::milliseconds foregroundAnswerLimit{std::chrono::seconds(2)};
  };

  AuthenticatedApp(std::shared_ptr<WorkspaceAccessSession> session, ApplicationEnvironment environment,
                   QWidget* parent = nullptr);
  AuthenticatedApp(std::shared_ptr<WorkspaceAccessSession> session, ApplicationEnvironment environment, Options options,
                   QWidget* parent = nullptr);
  ~AuthenticatedApp() override;

  // Exactly one of the two is shown.
  CustomerAccessScreen* accessScreen() const;
  CarveloApp* mainApp() const;
  // The root scope of the main app; null while the access screen shows.
  AppScope* scope() const;

  QTimer* accessTimer() const { return accessTimer_; }
  QTimer* approvalTimer() const { return approvalTimer_; }
  // Null outside hosted production.
  QTimer* foregroundTimer() const { return foregroundTimer_; }
  bool accessChecked() const { return accessChecked_; }

 private:
  class MainApp;

  void start();
  // Shows what the session's state asks for.
  void rebuild();
  void showAccessScreen();
  void showMainApp(const std::shared_ptr<DemoRepository>& repository);
  void place(QWidget* content);
  void lifecycleChanged(AppLifecycleState state);
  // Asks the host's window; completes when the answer was applied or dropped.
  QFuture<void> refreshWindowsForeground();
  void foregroundAnswered(std::int64_t query, const QFuture<bool>& answer);
  void applyForeground(bool value);
  void checkAccess(bool refresh = true);
  void recheckApproval();
  bool hostedProduction() const;

  const std::shared_ptr<WorkspaceAccessSession> session_;
  const ApplicationEnvironment environment_;
  const Options options_;
  std::shared_ptr<BinaryMessenger> messenger_;
  QPointer<AppLifecycle> lifecycle_;
  std::unique_ptr<MethodChannel> hostChannel_;
  QVBoxLayout* layout_;
  QPointer<QWidget> accessFrame_;
  QPointer<CustomerAccessScreen> accessScreen_;
  QPointer<MainApp> main_;
  // The repository of the main app the access screen last replaced, and
  // where that app was: the main app built again over it opens there.
  std::weak_ptr<DemoRepository> leftRepository_;
  QString leftLocation_;

  QTimer* accessTimer_ = nullptr;
  QTimer* approvalTimer_ = nullptr;
  QTimer* foregroundTimer_ = nullptr;
  bool accessChecked_ = false;
  std::int64_t foregroundQuery_ = 0;
  int pendingForegroundQueries_ = 0;
  bool detached_ = false;
};

}  // namespace carvelo
