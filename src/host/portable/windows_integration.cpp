/*
 * Answers the application's calls about notifications, tray and start-up, and keeps the matching
 * preferences on disk. Construction takes the lock and loads the launch preference before calls
 * can arrive. HandleMethodCall serves session and foreground calls itself and passes the rest to
 * HandleScopedCall only while a scope is active, so activateScope must succeed first. Scope
 * changes are made on a copy of scopeState_ and become current once the file is written.
 * Publishing compares the request with the delivered identities and shows one general balloon if
 * any is new.
 */
#include "portable/windows_integration.h"

#include "channel/channel_names.h"
#include "portable/publish_request.h"
#include "portable/system_probes.h"

namespace carvelo::host {
namespace {

constexpr const char* kBalloonTitle = "CARVELO";
constexpr const char* kBalloonText = "New local alerts are available. Open CARVELO to review.";
constexpr const char* kStateUnavailable = "Windows preferences are locked, corrupt, or unavailable";
constexpr const char* kPreferenceNotSaved = "Could not save Windows preference";

// These methods share the boolean check in HandleScopedCall; a name added here without its own
// branch there would be handled as setCloseToTray.
bool TakesEnabledFlag(const std::string& method) {
  return method == "setEnabled" || method == "setCloseToTray" || method == "setStartup" ||
         method == "setStartMinimized";
}

}  // namespace

WindowsIntegration::WindowsIntegration(BinaryMessenger& messenger, HostPlatform& platform)
    : platform_(platform), channel_(messenger, kLocalNotificationsChannel) {
  // State is loaded before the handler is set, so the first call finds it ready. Without the lock,
  // launch preferences stay unavailable and no scope can be activated.
  if (OpenStateDirectoryAndLock()) launchPreferencesAvailable_ = LoadLaunchState();
  channel_.setMethodCallHandler(
      [this](const MethodCall& call, MethodResult result) { HandleMethodCall(call, result); });
}

WindowsIntegration::~WindowsIntegration() {
  // The handler captures this, so it is removed first. The lock is released last, once no call can
  // reach the state files any more.
  channel_.setMethodCallHandler({});
  WithdrawBalloon();
  lock_.reset();
}

std::string WindowsIntegration::StatePath(const std::string& name) const {
  return stateDirectory_ + platform_.PathSeparator() + name;
}

std::string WindowsIntegration::ScopeStatePath(const std::string& scope) const { return StatePath(scope + ".state"); }

bool WindowsIntegration::OpenStateDirectoryAndLock() {
  std::string directory;
  if (!platform_.GetKnownFolder(KnownFolder::localAppData, directory)) return false;
  // Each level is ensured in turn, parent before child. stateDirectory_ is set only when all
  // exist, and StatePath needs it for the lock file below.
  for (const char* part : {"CARVELO", "WindowsIntegration", "v1"}) {
    directory += platform_.PathSeparator();
    directory += part;
    if (!platform_.EnsureDirectory(directory)) return false;
  }
  stateDirectory_ = directory;
  lock_ = platform_.LockExclusively(StatePath("state.lock"));
  return lock_ != nullptr;
}

bool WindowsIntegration::LoadLaunchState() {
  startMinimized_ = false;
  const FileRead read = platform_.ReadSmallFile(StatePath("launch.state"), kMaxLaunchFileBytes);
  // No file yet means the default, false, and allows a later save. An unreadable, empty or
  // unparsable file returns false, which makes SaveStartMinimized refuse to overwrite it.
  if (read.status == ReadStatus::notFound) return true;
  if (read.status != ReadStatus::ok || read.bytes.empty()) return false;
  const auto parsed = ParseLaunchState(read.bytes);
  if (!parsed) return false;
  startMinimized_ = *parsed;
  return true;
}

void WindowsIntegration::ClearScope() {
  activeScope_.clear();
  scopeState_ = ScopeState{};
}

bool WindowsIntegration::ActivateScope(const std::string& scope) {
  ClearScope();
  // The old scope is already cleared here, so every failure leaves none active. The identity is
  // checked before it becomes part of a file name.
  if (lock_ == nullptr || !IsHashedIdentity(scope)) return false;
  const FileRead read = platform_.ReadSmallFile(ScopeStatePath(scope), kMaxScopeFileBytes);
  // A scope without a file starts with the defaults; the file is written by the first save.
  if (read.status == ReadStatus::notFound) {
    activeScope_ = scope;
    return true;
  }
  if (read.status != ReadStatus::ok || read.bytes.empty()) return false;
  // Parsed into a local, so a file rejected halfway leaves scopeState_ at its defaults.
  ScopeState parsed;
  if (!ParseScopeState(read.bytes, parsed)) return false;
  scopeState_ = std::move(parsed);
  activeScope_ = scope;
  return true;
}

bool WindowsIntegration::SaveScopeState(const ScopeState& state) {
  if (lock_ == nullptr || activeScope_.empty()) return false;
  // Disk first, memory second: after a failed write scopeState_ keeps its earlier values, and the
  // status calls go on reporting those.
  if (!platform_.ReplaceFileAtomically(ScopeStatePath(activeScope_), SerializeScopeState(state))) {
    return false;
  }
  scopeState_ = state;
  return true;
}

bool WindowsIntegration::SaveStartMinimized(bool startMinimized) {
  if (lock_ == nullptr || !launchPreferencesAvailable_) return false;
  if (!platform_.ReplaceFileAtomically(StatePath("launch.state"), SerializeLaunchState(startMinimized))) {
    return false;
  }
  startMinimized_ = startMinimized;
  return true;
}

// The tray icon is checked at each call, since a window closed to the tray without one would leave
// the user no icon to bring it back.
bool WindowsIntegration::ShouldCloseToTray() {
  return !activeScope_.empty() && scopeState_.closeToTray && platform_.IsTrayIconPresent();
}

bool WindowsIntegration::ShouldStartMinimized() {
  return platform_.IsTrayIconPresent() && launchPreferencesAvailable_ && startMinimized_;
}

bool WindowsIntegration::WithdrawBalloon() {
  if (!platform_.IsTrayIconPresent()) return true;
  return platform_.SendBalloonWithdrawal();
}

void WindowsIntegration::NotifyForegroundChanged() { channel_.invokeMethod("workspaceForegroundChanged"); }

EncodableValue WindowsIntegration::BuildNotificationStatus() {
  const std::string osState = QueryNotificationOsState(platform_);
  // optedIn is the saved choice, while allowed also needs an active scope and a shell that accepts
  // now. deliveryVerified is fixed at false, as nothing here confirms that a balloon was seen.
  return EncodableMap{
      {"optedIn", scopeState_.enabled},
      {"allowed", !activeScope_.empty() && osState == "shellAccepting"},
      {"osState", osState},
      {"deliveryVerified", false},
  };
}

EncodableValue WindowsIntegration::BuildDesktopStatus() {
  return EncodableMap{
      {"startMinimized", startMinimized_},
      {"launchPreferencesAvailable", launchPreferencesAvailable_},
      {"closeToTray", scopeState_.closeToTray},
      {"trayAvailable", platform_.IsTrayIconPresent()},
      {"startupConfigured", IsStartupConfigured(platform_)},
      {"startupOsState", QueryStartupOsState(platform_)},
      {"notificationOsState", QueryNotificationOsState(platform_)},
      {"backgroundScheduling", false},
  };
}

WindowsIntegration::PublishOutcome WindowsIntegration::PublishEvents(const EncodableValue& arguments) {
  const PublishRequest request = ReadPublishRequest(arguments, activeScope_);
  // The order of the checks decides the answer: a rejected request is a failure even when
  // notifications are off.
  if (request.failure) return {true, *request.failure};
  if (!scopeState_.enabled) return {false, "disabled"};
  if (QueryNotificationOsState(platform_) != "shellAccepting" || !platform_.IsWindowForeground()) {
    return {false, "blocked"};
  }
  // With no current events a balloon still on show is out of date, so it is withdrawn; the ledger
  // stays as it is.
  if (request.identities.empty()) {
    WithdrawBalloon();
    return {false, "unchanged"};
  }
  // With A and B delivered, a request of B and C finds C new, so B and C are stored and A would
  // count as new if it came back. A request of B alone is unchanged and leaves both stored.
  bool anyNew = false;
  for (const auto& identity : request.identities) {
    if (!scopeState_.delivered.contains(identity)) {
      anyNew = true;
      break;
    }
  }
  if (!anyNew) return {false, "unchanged"};
  // Identities no longer among the current events are pruned, so the ledger
  // holds exactly the current events and can never fill up for good.
  ScopeState next = scopeState_;
  next.delivered = request.identities;
  if (next.delivered.size() > kMaxDeliveredIdentities) {
    return {true, "Notification deduplication ledger is full; no events were posted"};
  }
  // Saving comes before showing: if the ledger cannot be written no balloon appears, so the same
  // events are not announced again after a restart.
  if (!SaveScopeState(next)) return {true, "Could not persist notification deduplication"};
  return {false, platform_.ShowBalloon(kBalloonTitle, kBalloonText) ? "posted" : "blocked"};
}

// The calls named here work without a scope. Any other, unknown names included, gets NO_SCOPE
// until a scope is active.
void WindowsIntegration::HandleMethodCall(const MethodCall& call, MethodResult result) {
  const std::string& method = call.method;
  if (method == "workspaceForeground") {
    result.success(platform_.IsWindowForeground());
  } else if (method == "clearVisible") {
    if (WithdrawBalloon()) {
      result.success();
    } else {
      result.error("CLEAR_FAILED", "Windows did not accept balloon withdrawal");
    }
  } else if (method == "endSession") {
    // The scope ends before the step that can be refused, so the error below still means a closed
    // session.
    ClearScope();
    if (!platform_.IsWindowVisible()) platform_.RestoreWindow();
    if (WithdrawBalloon()) {
      result.success();
    } else {
      result.error("CLEAR_FAILED", "Session revoked, but Windows did not accept balloon withdrawal");
    }
  } else if (method == "activateScope") {
    const auto* scopeValue = call.arguments.find("scope");
    // Cleared before the withdrawal, so a refusal leaves no scope active rather than the previous
    // one. scopeValue belongs to the call's arguments and is not affected.
    ClearScope();
    if (!WithdrawBalloon()) {
      result.error("CLEAR_FAILED", "Previous balloon withdrawal was not accepted; no new scope activated");
      return;
    }
    const auto* scope = scopeValue ? scopeValue->as<std::string>() : nullptr;
    if (scope != nullptr && ActivateScope(*scope)) {
      result.success();
    } else {
      result.error("STATE_UNAVAILABLE", kStateUnavailable);
    }
  } else if (activeScope_.empty()) {
    result.error("NO_SCOPE", "No active Windows workspace; preferences are unavailable");
  } else {
    HandleScopedCall(call, result);
  }
}

void WindowsIntegration::HandleScopedCall(const MethodCall& call, MethodResult result) {
  const std::string& method = call.method;
  if (method == "status") {
    result.success(BuildNotificationStatus());
    return;
  }
  if (method == "desktopStatus") {
    result.success(BuildDesktopStatus());
    return;
  }
  if (TakesEnabledFlag(method)) {
    const auto* value = call.arguments.find("enabled");
    const bool* enabled = value ? value->as<bool>() : nullptr;
    if (enabled == nullptr) {
      result.error("INVALID_ARGUMENT", "A boolean enabled value is required");
      return;
    }
    // Kept in launch.state rather than with the scope, so it can be read at construction, when no
    // scope is active yet.
    if (method == "setStartMinimized") {
      if (SaveStartMinimized(*enabled)) {
        result.success(BuildDesktopStatus());
      } else {
        result.error("STATE_WRITE_FAILED", "Could not verify or save start-minimized preference");
      }
    } else if (method == "setStartup") {
      if (SetStartupShortcut(platform_, *enabled)) {
        result.success(BuildDesktopStatus());
      } else {
        result.error("STARTUP_FAILED",
                     "Could not change the current-user CARVELO startup shortcut; it may belong "
                     "to another installation");
      }
    } else if (method == "setEnabled") {
      ScopeState next = scopeState_;
      next.enabled = *enabled;
      if (!SaveScopeState(next)) {
        result.error("STATE_WRITE_FAILED", kPreferenceNotSaved);
        return;
      }
      // The choice is already saved, so it stands even if the withdrawal is refused.
      if (!*enabled) WithdrawBalloon();
      result.success(BuildNotificationStatus());
    } else {
      ScopeState next = scopeState_;
      next.closeToTray = *enabled;
      if (SaveScopeState(next)) {
        result.success(BuildDesktopStatus());
      } else {
        result.error("STATE_WRITE_FAILED", kPreferenceNotSaved);
      }
    }
    return;
  }
  if (method == "publish") {
    const PublishOutcome outcome = PublishEvents(call.arguments);
    if (outcome.failed) {
      result.error("NOTIFICATIONS_FAILED", outcome.text);
    } else {
      result.success(outcome.text);
    }
    return;
  }
  result.notImplemented();
}

}  // namespace carvelo::host
