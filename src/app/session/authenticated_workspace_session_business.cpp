// The business of the signed-in workspace session: which shop the user
// works in, and the shop's first business profile.
#include "app/session/authenticated_workspace_session.h"

#include "core/async/future_coroutine.h"
#include "core/records/preference_keys.h"
#include "core/support/errors.h"
#include "data/hosted/offline_grant_policy.h"
#include "data/local/sqlite_business_repository.h"

#include <algorithm>

namespace carvelo {

// ---- Business

QFuture<bool> AuthenticatedWorkspaceSession::resolveBusiness(const QString& user) {
  // Kept in the frame: the caller's text may be gone once this waits.
  const QString uid = user;
  QList<BusinessChoice> choices;
  std::exception_ptr failure;
  try {
    choices = co_await directory_->discover();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Only an outage may be bridged by the remembered shop. A refusal from the service is passed
    // on, so an old choice cannot outlive it.
    if (!temporarilyUnavailable(failure)) std::rethrow_exception(failure);
    const std::optional<QString> remembered = co_await directory_->remembered(uid);
    // Written only if the user is the same and no shop was selected during the wait. A shop
    // selected meanwhile also counts as success in the next line.
    if (remembered && currentUid() == uid && selectedShopId_.isEmpty()) selectedShopId_ = *remembered;
    if (!selectedShopId_.isEmpty()) co_return true;
    std::rethrow_exception(failure);
  }
  if (currentUid() != uid) co_return false;
  if (choices.isEmpty()) {
    // The service answered with an empty list, so the remembered shop is dropped too; otherwise
    // the next outage would bring it back.
    co_await directory_->forget();
    setWorkspaceReady(false);
    access_ = CustomerAccess::noBusiness;
    co_return false;
  }
  std::optional<QString> candidate;
  // A single business is taken without asking, and several need a remembered choice. With A and B
  // on offer and C remembered, the search below finds nothing and the user gets the chooser; the
  // same happens when nothing is remembered.
  if (choices.size() == 1) {
    candidate = choices.first().shopId;
  } else {
    candidate = co_await directory_->remembered(uid);
  }
  const auto chosen = std::find_if(choices.cbegin(), choices.cend(),
                                   [&](const BusinessChoice& choice) { return candidate == choice.shopId; });
  if (chosen == choices.cend()) {
    businesses_ = choices;
    setWorkspaceReady(false);
    access_ = CustomerAccess::chooseBusiness;
    co_return false;
  }
  const QString shopId = chosen->shopId;
  selectedShopId_ = shopId;
  businesses_.clear();
  co_await directory_->remember(uid, shopId);
  co_return true;
}

QFuture<void> AuthenticatedWorkspaceSession::selectBusiness(const QString& chosenShop) {
  // Copied because the reference may point into businesses_, which is cleared below, or may be
  // gone after the wait.
  const QString shopId = chosenShop;
  const std::optional<QString> uid = currentUid();
  const bool offered = std::any_of(businesses_.cbegin(), businesses_.cend(),
                                   [&](const BusinessChoice& choice) { return choice.shopId == shopId; });
  // A choice that is out of date, not on offer or made in another state is ignored without an
  // error.
  if (!directory_ || !uid || !selectedShopId_.isEmpty() || access_ != CustomerAccess::chooseBusiness || !offered) {
    co_return;
  }
  // A choice that cannot be kept fails to the chooser, which stays and says so.
  co_await directory_->remember(*uid, shopId);
  // Saving the choice took a wait, during which the user may have changed or a shop may have been
  // selected.
  if (currentUid() != uid || !selectedShopId_.isEmpty()) co_return;
  selectedShopId_ = shopId;
  businesses_.clear();
  access_ = CustomerAccess::checking;
  notify();
  co_await connectCustomer();
}

// ---- The initial business profile

bool AuthenticatedWorkspaceSession::businessProfileChecked() const {
  // The weak pointer ties the result to one workspace without keeping it alive. Testing workspace_
  // first matters, because an expired pointer locks to null and would equal a null workspace.
  return workspace_ && profileCheckedFor_.lock() == workspace_;
}

bool AuthenticatedWorkspaceSession::roleSavesPreferences(const QString& role) {
  // A role without an action list gives null, which counts as not allowed to save.
  const QStringList* actions = roleGrantActions(role);
  return actions && actions->contains(QStringLiteral("preferences.save"));
}

QFuture<void> AuthenticatedWorkspaceSession::checkOnboarding() {
  const std::shared_ptr<SqliteBusinessRepository> repository = repository_;
  const std::shared_ptr<AuthorizedWorkspace> workspace = workspace_;
  if (!repository) co_return;
  const SnapshotPtr snapshot = co_await repository->loadDashboard();
  // The repository was replaced while the dashboard loaded, so its settings must not decide for
  // the new one.
  if (repository != repository_) co_return;
  const std::optional<QString> clinic = snapshot->ledger().settings().value(preference_keys::clinic);
  // A clinic name of blanks counts as missing. A user whose role may not save preferences is not
  // asked for a profile.
  needsBusinessProfile_ = (!clinic || clinic->trimmed().isEmpty()) && maySaveProfile_;
  profileCheckedFor_ = workspace;
}

QFuture<void> AuthenticatedWorkspaceSession::completeOnboarding(const QString& clinicText, const QString& addressText) {
  const QString clinic = clinicText.trimmed();
  const QString address = addressText.trimmed();
  const std::shared_ptr<SqliteBusinessRepository> repository = repository_;
  if (!workspaceReady_ || !needsBusinessProfile() || !repository || !foreground_) {
    throw StateError(QStringLiteral("Setup unavailable"));
  }
  // Loaded again instead of relying on the flag from checkOnboarding, which may be older than the
  // last sync.
  const SnapshotPtr snapshot = co_await repository->loadDashboard();
  StringMap settings = snapshot->ledger().settings();
  // The shop's profile arrived from another device meanwhile: it stays.
  if (!settings.value(preference_keys::clinic).value_or(QString()).trimmed().isEmpty()) {
    needsBusinessProfile_ = false;
    notify();
    throw StateError(QStringLiteral("Setup unavailable"));
  }
  // The command carries the whole settings map, so the two entries are added to a copy of the
  // current one and the other preferences stay as they are.
  settings.insert(preference_keys::clinic, clinic);
  settings.insert(preference_keys::address, address);
  const QFuture<SnapshotPtr> saved = repository->executeLedger(
      LedgerCommand(SavePreferences{QStringLiteral("initial-business-profile"), std::move(settings)}));
  co_await saved;
  needsBusinessProfile_ = false;
  notify();
  // The profile is the shop's first record: it goes to the service now, not
  // at the next access check, so that the next device to join bootstraps it.
  if (config_.isHostedProduction() && !offline_) {
    const QFuture<void> synced = syncNow();
    co_await synced;
  }
}

}  // namespace carvelo
