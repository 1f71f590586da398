/*
 * Runs a set of replaceable steps and turns them into one StartupOutcome: leftovers go first, then
 * the environment is read, and its mode picks the session step or the repository step. A failure
 * while reading or creating comes out as an empty outcome, so the caller tests failed() instead of
 * catching.
 */
#include "app/session/startup.h"

#include "app/mode_repository.h"
#include "app/session/authenticated_workspace_session.h"
#include "app/session/signed_in_startup.h"
#include "data/local/plaintext_leftovers.h"

#include <QDebug>

#include <exception>

namespace carvelo {

StartupOutcome prepareStartup(const StartupSteps& steps) {
  if (steps.removeLeftovers) {
    // Has its own try: a std::exception from the cleanup is logged and the start goes on, where in
    // the block below it would end the start.
    try {
      steps.removeLeftovers();
    } catch (const std::exception& failure) {
      qWarning("CARVELO start-up could not remove leftovers: %s", failure.what());
    }
  }
  try {
    ApplicationEnvironment environment = steps.readEnvironment();
    if (environment.mode() == ApplicationMode::sync) {
      // An unset step counts as a null session, and both give the empty outcome.
      std::shared_ptr<WorkspaceAccessSession> session = steps.createSession ? steps.createSession() : nullptr;
      if (!session) return {};
      return {.environment = std::move(environment), .repository = nullptr, .session = std::move(session)};
    }
    // Left unset, this step throws std::bad_function_call, which ends in the handler below.
    std::shared_ptr<DemoRepository> repository = steps.createRepository(environment);
    if (!repository) return {};
    return {.environment = std::move(environment), .repository = std::move(repository), .session = nullptr};
  } catch (const std::exception& failure) {
    // Kept for the developer's log only; the screen shows no detail.
    qWarning("CARVELO start-up failed: %s", failure.what());
  } catch (...) {
    qWarning("CARVELO start-up failed");
  }
  return {};
}

StartupSteps defaultStartupSteps() {
  return {
      .removeLeftovers = [] { removeAbandonedPlaintext(applicationSupportDirectory()); },
      .readEnvironment = &ApplicationEnvironment::fromDefines,
      .createRepository = [](const ApplicationEnvironment& environment) { return createRepository(environment); },
      .createSession = []() -> std::shared_ptr<WorkspaceAccessSession> {
        return startSignedInSession(defaultSignedInStartup());
      },
  };
}

}  // namespace carvelo
