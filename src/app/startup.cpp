/*
 * Runs the start-up steps in order, leftovers, environment, repository, and reports a failure of
 * the last two as an empty StartupOutcome. The sync mode ends before createRepository is called.
 */
#include "app/startup.h"

#include "app/mode_repository.h"
#include "data/local/plaintext_leftovers.h"

#include <QDebug>

#include <exception>

namespace carvelo {

StartupOutcome prepareStartup(const StartupSteps& steps) {
  if (steps.removeLeftovers) {
    // Kept apart from the main try, so a std::exception from the cleanup is logged and does not
    // end the start.
    try {
      steps.removeLeftovers();
    } catch (const std::exception& failure) {
      qWarning("CARVELO start-up could not remove leftovers: %s", failure.what());
    }
  }
  try {
    ApplicationEnvironment environment = steps.readEnvironment();
    if (environment.mode() == ApplicationMode::sync) {
      qWarning("CARVELO start-up: the sync mode is not available in this build");
      return {};
    }
    std::shared_ptr<DemoRepository> repository = steps.createRepository(environment);
    // A null repository drops the environment too, so the outcome is either complete or empty.
    if (!repository) return {};
    // Filled by position, in the order StartupOutcome declares its members.
    return {std::move(environment), std::move(repository)};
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
      .createRepository =
          [](const ApplicationEnvironment& environment) { return createRepository(environment); },
  };
}

}  // namespace carvelo
