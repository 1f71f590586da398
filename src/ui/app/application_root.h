#pragma once

#include "app/session/startup.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace carvelo {

class AppScope;
class AuthenticatedApp;
class CarveloApp;

// What start-up puts into the host's view: the main app inside the root
// scope of the started mode, the signed-in root over the workspace session,
// or the failure screen. The root scope starts reading the workspace before
// any screen is built; `prepareScreens` (fonts and the like) runs after that
// and before the first screen.
class ApplicationRoot : public QWidget {
  Q_OBJECT

 public:
  explicit ApplicationRoot(const StartupOutcome& outcome, const std::function<void()>& prepareScreens = {},
                           QWidget* parent = nullptr);
  ~ApplicationRoot() override;

  // Null on the failure screen and in the signed-in mode.
  AppScope* scope() const { return scope_.get(); }
  CarveloApp* app() const { return app_; }
  // The signed-in mode's root; null in every other mode.
  AuthenticatedApp* authenticatedApp() const { return authenticated_; }
  bool failed() const { return app_ == nullptr && authenticated_ == nullptr; }

 private:
  std::unique_ptr<AppScope> scope_;
  CarveloApp* app_ = nullptr;
  AuthenticatedApp* authenticated_ = nullptr;
  QWidget* content_ = nullptr;
};

}  // namespace carvelo
