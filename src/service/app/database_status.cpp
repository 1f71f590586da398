/*
 * Keeps lasting database trouble from filling the log. Reports pass a filter on the last logged
 * trouble and its time, guarded by a mutex, while an atomic flag tells whether an outage is open.
 */
#include "service/app/database_status.h"

#include <utility>

namespace carvelo::service {
namespace {

// A trouble that lasts is logged again this often, so that the log still shows it.
constexpr std::chrono::minutes kStatusReminder{10};

}  // namespace

DatabaseStatus::DatabaseStatus(Log log, std::function<void()> onUnreachable)
    : log_(std::move(log)), onUnreachable_(std::move(onUnreachable)) {}

void DatabaseStatus::unreachable(const std::string& reason) {
  outageOpen_ = true;
  report(Trouble::unreachable, "the database cannot be reached: " + reason);
  if (onUnreachable_) onUnreachable_();
}

void DatabaseStatus::reached() {
  // The exchange lets just one of several workers that reconnect at once announce the end of an
  // outage.
  if (!outageOpen_.exchange(false)) return;
  {
    const std::lock_guard lock(mutex_);
    // Forgetting the outage lets the next one be logged at once, even within ten minutes; a logged
    // lack of resources stays remembered.
    if (logged_ == Trouble::unreachable) logged_ = Trouble::none;
  }
  if (log_) log_("the database can be reached again.");
}

void DatabaseStatus::lacksResources(const std::string& sentence, const std::string& reason) {
  report(Trouble::resources, sentence + ": " + reason);
}

void DatabaseStatus::report(Trouble trouble, const std::string& line) {
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(mutex_);
    // The same trouble 9 minutes after its last line is dropped, at 10 minutes it is logged; a
    // different one is logged at once.
    if (logged_ == trouble && now - loggedAt_ < kStatusReminder) return;
    logged_ = trouble;
    loggedAt_ = now;
  }
  if (log_) log_(line);
}

}  // namespace carvelo::service
