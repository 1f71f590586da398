#include "data/sync/controlled_staging_gate.h"

#include "core/async/futures.h"

#include <QPromise>

#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

struct StagingGateDefinition {
  std::function<bool()> current;
  std::function<bool()> consent;
  StagingCheckOperations checks;
};

namespace {

// One pass over the checks. An operation that serves several checks (the
// authorization evidence, the deployment check) runs once per pass.
struct Evaluation {
  std::shared_ptr<const StagingGateDefinition> definition;
  std::map<const void*, QFuture<bool>> runs;

  // None for an absent check; else its answer on the calling thread, where
  // an answer without a value counts as false.
  std::optional<QFuture<bool>> run(StagingSyncCheck check) {
    const auto found = definition->checks.find(check);
    if (found == definition->checks.end() || !found->second) return std::nullopt;
    const void* operation = found->second.get();
    if (const auto earlier = runs.find(operation); earlier != runs.end()) return earlier->second;
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer;
    try {
      answer = (*found->second)();
    } catch (...) {
      answer = failedFuture<bool>(std::current_exception());
    }
    whenFinishedOnThisThread(answer, [promise](QFuture<bool> finished) {
      try {
        finished.waitForFinished();
        promise->addResult(finished.resultCount() > 0 && finished.result());
      } catch (...) {
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
    return runs.emplace(operation, promise->future()).first->second;
  }
};

struct Pass {
  bool skipBootstrap = false;
  bool propagateErrors = false;
};

// The checks from `index` on, one after another; the first refusal ends the pass.
QFuture<bool> permitsFrom(std::shared_ptr<Evaluation> evaluation, std::size_t index, Pass pass) {
  const StagingGateDefinition& definition = *evaluation->definition;
  if (index == kStagingSyncChecks.size()) return readyFuture(definition.current() && definition.consent());
  const StagingSyncCheck check = kStagingSyncChecks[index];
  if (pass.skipBootstrap && check == StagingSyncCheck::bootstrapReady) return permitsFrom(evaluation, index + 1, pass);
  std::optional<QFuture<bool>> answer = evaluation->run(check);
  if (!answer) return readyFuture(false);
  QFuture<bool> verdict = pass.propagateErrors ? *answer : orElse(*answer, [](std::exception_ptr) { return false; });
  return andThen(verdict, [evaluation, index, pass](bool passed) {
    return passed ? permitsFrom(evaluation, index + 1, pass) : readyFuture(false);
  });
}

// The answers from `index` on, in the checks' order; an absent check
// fails.
QFuture<StagingInspection> inspectFrom(std::shared_ptr<Evaluation> evaluation,
                                       std::shared_ptr<const std::vector<std::optional<QFuture<bool>>>> answers,
                                       std::size_t index, StagingInspection found) {
  if (index == kStagingSyncChecks.size()) {
    if (!evaluation->definition->current()) {
      for (auto& [check, passed] : found) passed = false;
    }
    return readyFuture(std::move(found));
  }
  const StagingSyncCheck check = kStagingSyncChecks[index];
  const std::optional<QFuture<bool>>& answer = (*answers)[index];
  if (!answer) {
    found[check] = false;
    return inspectFrom(evaluation, answers, index + 1, std::move(found));
  }
  QFuture<bool> verdict = orElse(*answer, [](std::exception_ptr) { return false; });
  return andThen(verdict, [evaluation, answers, index, check, found = std::move(found)](bool passed) mutable {
    found[check] = passed;
    return inspectFrom(evaluation, answers, index + 1, std::move(found));
  });
}

QFuture<bool> permits(const std::shared_ptr<const StagingGateDefinition>& definition, Pass pass) {
  if (!definition->current() || !definition->consent()) return readyFuture(false);
  return permitsFrom(std::make_shared<Evaluation>(Evaluation{definition, {}}), 0, pass);
}

}  // namespace

ControlledStagingGate::ControlledStagingGate(SyncActivation activation, std::function<bool()> current,
                                             std::function<bool()> consent, StagingCheckOperations checks)
    : activation_(activation),
      definition_(std::make_shared<const StagingGateDefinition>(
          StagingGateDefinition{std::move(current), std::move(consent), std::move(checks)})) {}

QFuture<bool> ControlledStagingGate::permitsCycle(bool propagateErrors) const {
  return permits(definition_, Pass{false, propagateErrors});
}

QFuture<bool> ControlledStagingGate::permitsBootstrapPage() const { return permits(definition_, Pass{true, false}); }

QFuture<StagingInspection> ControlledStagingGate::inspect() const {
  auto evaluation = std::make_shared<Evaluation>(Evaluation{definition_, {}});
  // Every check is asked at once, in order, so that an inspection waits
  // for its slowest check rather than for all of them in turn.
  auto answers = std::make_shared<std::vector<std::optional<QFuture<bool>>>>();
  for (const StagingSyncCheck check : kStagingSyncChecks) answers->push_back(evaluation->run(check));
  return inspectFrom(evaluation, std::move(answers), 0, StagingInspection{});
}

}  // namespace carvelo
