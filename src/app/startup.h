#pragma once

#include "app/application_environment.h"
#include "data/repositories.h"

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

// What start-up ends in: the environment and repository of the root scope,
// or, after any failure, the failure screen (which shows no detail).
struct StartupOutcome {
  std::optional<ApplicationEnvironment> environment;
  std::shared_ptr<DemoRepository> repository;

  bool failed() const { return repository == nullptr; }
};

struct StartupSteps {
  // Runs first of all: removes what a killed process left behind (plaintext
  // scratch copies above all). Its failures never stop the start.
  std::function<void()> removeLeftovers;
  std::function<ApplicationEnvironment()> readEnvironment = &ApplicationEnvironment::fromDefines;
  std::function<std::shared_ptr<DemoRepository>(const ApplicationEnvironment&)> createRepository;
};

// Reads the environment and creates the repository of its mode. The hosted
// sync mode is not available in this build and ends on the failure screen,
// as does every failure of the two steps.
StartupOutcome prepareStartup(const StartupSteps& steps);

// The steps of a real start: the leftovers in the application support
// directory, build-time values and the mode's repository.
StartupSteps defaultStartupSteps();

}  // namespace carvelo
