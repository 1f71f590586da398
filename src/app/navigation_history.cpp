/*
 * Keeps a browser-like list of visited locations and moves through it. navigateHistory asks for a
 * target, which is remembered as pending, and sends the router there; the router's locationChanged
 * then reaches record, which settles the index.
 */
#include "app/navigation_history.h"

#include "app/router.h"

namespace carvelo {

void NavigationHistory::record(const QString& location) {
  const std::optional<int> pending = pendingTarget_;
  // Cleared on every report, so a step that ended elsewhere cannot affect a later visit.
  pendingTarget_.reset();
  if (pending && *pending >= 0 && *pending < entries_.size() && entries_.at(*pending) == location) {
    index_ = *pending;
    emit changed();
    return;
  }
  if (index_ >= 0 && entries_.at(index_) == location) return;
  // A new visit drops the forward entries: with A, B, C at index 0, recording D leaves A, D at
  // index 1.
  entries_.erase(entries_.begin() + (index_ + 1), entries_.end());
  entries_.append(location);
  if (entries_.size() > kCapacity) entries_.removeFirst();
  index_ = static_cast<int>(entries_.size()) - 1;
  emit changed();
}

std::optional<QString> NavigationHistory::backTarget() {
  if (index_ < 1) return std::nullopt;
  pendingTarget_ = index_ - 1;
  return entries_.at(index_ - 1);
}

std::optional<QString> NavigationHistory::forwardTarget() {
  if (index_ < 0 || index_ >= entries_.size() - 1) return std::nullopt;
  pendingTarget_ = index_ + 1;
  return entries_.at(index_ + 1);
}

void followRouter(NavigationHistory& history, Router& router) {
  QObject::connect(&router, &Router::locationChanged, &history,
                   [&history](const QString& location) { history.record(location); });
  if (!router.location().isEmpty()) history.record(router.location());
}

bool navigateHistory(Router& router, NavigationHistory& history, bool forward) {
  const std::optional<QString> target = forward ? history.forwardTarget() : history.backTarget();
  if (!target) return false;
  router.go(*target);
  return true;
}

}  // namespace carvelo
