#pragma once

#include "app/application_environment.h"
#include "data/repositories.h"

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class WorkspaceAccessSession;

// What start-up ends in: the environment and either the repository of the
// root scope or, in the signed-in mode, the workspace session; after any
// failure, the failure screen (which shows no detail).
struct StartupOutcome {
  std::optional<ApplicationEnvironment> environment;
  std::shared_ptr<DemoRepository> repository;
  std::shared_ptr<WorkspaceAccessSession> session;

  bool failed() const { return repository == nullptr && session == nullptr; }
};

struct StartupSteps {
  // Runs first of all: removes what a killed process left behind (plaintext
  // scratch copies above all). Its failures never stop the start.
  std::function<void()> removeLeftovers;
  std::function<ApplicationEnvironment()> readEnvironment = &ApplicationEnvironment::fromDefines;
  std::function<std::shared_ptr<DemoRepository>(const ApplicationEnvironment&)> createRepository;
  // The signed-in mode's workspace session with everything it runs on.
  std::function<std::shared_ptr<WorkspaceAccessSession>()> createSession;
};

// Reads the environment and creates the repository of its mode, or in the
// signed-in mode its workspace session. Every failure of these steps ends
// on the failure screen.
StartupOutcome prepareStartup(const StartupSteps& steps);

// The steps of a real start: the leftovers in the application support
// directory, build-time values and the mode's repository or session.
StartupSteps defaultStartupSteps();

}  // namespace carvelo
