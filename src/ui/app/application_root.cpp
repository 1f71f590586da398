/*
 * Builds the widget that fills the host's view, chosen by the outcome of start-up. A session leads
 * to an AuthenticatedApp, and an outcome without one that did not fail leads to a scope with a
 * CarveloApp. A failed outcome or a caught exception leaves content_ null, which ends in the
 * StartupFailureScreen.
 */
#include "ui/app/application_root.h"

#include "app/app_scope.h"
#include "app/session/identity_sources.h"
#include "ui/app/app_pages.h"
#include "ui/app/authenticated_app.h"
#include "ui/app/carvelo_app.h"
#include "ui/app/startup_failure_screen.h"

#include <QVBoxLayout>

#include <exception>

namespace carvelo {

ApplicationRoot::ApplicationRoot(const StartupOutcome& outcome, const std::function<void()>& prepareScreens,
                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("application-root"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  bool prepared = false;
  // Lets the failure path ask again without a second run, whether the exception came before or
  // after the branch's own call.
  const auto screensPrepared = [&prepared, &prepareScreens] {
    if (!prepared && prepareScreens) prepareScreens();
    prepared = true;
  };
  if (outcome.session) {
    screensPrepared();
    try {
      authenticated_ = new AuthenticatedApp(outcome.session, *outcome.environment);
      content_ = authenticated_;
      // The signed-in root names its own frame as it changes.
      connect(authenticated_, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    } catch (const std::exception& failure) {
      qWarning("CARVELO start-up failed: %s", failure.what());
      authenticated_ = nullptr;
    }
  } else if (!outcome.failed()) {
    try {
      scope_ = std::make_unique<AppScope>(AppScopeOverrides{
          .environment = outcome.environment,
          .repository = outcome.repository,
          .identity = identitySessionProvider(),
          .pages = carveloPages(),
      });
      // The workspace's snapshot is most of the start: its read runs while
      // the screens are built.
      scope_->dashboardProvider().value();
      screensPrepared();
      app_ = new CarveloApp(*scope_, /*offline=*/false);
      content_ = app_;
    } catch (const std::exception& failure) {
      qWarning("CARVELO start-up failed: %s", failure.what());
      // The scope may already exist when a later step throws; without this, scope() would return
      // it beside the failure screen.
      scope_.reset();
    }
  }
  if (!content_) {
    screensPrepared();
    content_ = new StartupFailureScreen;
  }
  setWindowTitle(content_->windowTitle());
  layout->addWidget(content_);
}

// Members are destroyed before the base class deletes child widgets, so without an explicit delete
// scope_ would go before the content.
ApplicationRoot::~ApplicationRoot() {
  // The pages watch the scope: they go first.
  delete content_;
}

}  // namespace carvelo
