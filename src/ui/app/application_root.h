#pragma once

#include "app/startup.h"

#include <QWidget>

#include <memory>

namespace carvelo {

class AppScope;
class CarveloApp;

// What start-up puts into the host's view: the main app inside the root
// scope of the started mode, or the failure screen.
class ApplicationRoot : public QWidget {
  Q_OBJECT

 public:
  explicit ApplicationRoot(const StartupOutcome& outcome, QWidget* parent = nullptr);
  ~ApplicationRoot() override;

  // Null on the failure screen.
  AppScope* scope() const { return scope_.get(); }
  CarveloApp* app() const { return app_; }
  bool failed() const { return app_ == nullptr; }

 private:
  std::unique_ptr<AppScope> scope_;
  CarveloApp* app_ = nullptr;
  QWidget* content_ = nullptr;
};

}  // namespace carvelo
