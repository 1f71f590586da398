#pragma once

#include "channel/method_channel.h"
#include "portable/host_platform.h"
#include "portable/scope_state.h"

#include <memory>
#include <string>

namespace carvelo::host {

// The host's side of the desktop-integration channel and the keeper of its
// state files: the per-user lock, the launch preference and, for the one
// active workspace scope, its preferences and delivered event identities.
class WindowsIntegration {
 public:
  WindowsIntegration(BinaryMessenger& messenger, HostPlatform& platform);
  ~WindowsIntegration();
  WindowsIntegration(const WindowsIntegration&) = delete;
  WindowsIntegration& operator=(const WindowsIntegration&) = delete;

  void HandleMethodCall(const MethodCall& call, MethodResult result);
  // Tells the application to re-query `workspaceForeground`.
  void NotifyForegroundChanged();
  bool ShouldCloseToTray();
  bool ShouldStartMinimized();
  // True when there is nothing to withdraw or the withdrawal was accepted.
  bool WithdrawBalloon();

  const std::string& ActiveScope() const { return activeScope_; }
  const ScopeState& CurrentScopeState() const { return scopeState_; }
  bool StartMinimized() const { return startMinimized_; }
  bool LaunchPreferencesAvailable() const { return launchPreferencesAvailable_; }
  bool HoldsLock() const { return lock_ != nullptr; }

 private:
  struct PublishOutcome {
    bool failed = false;
    std::string text;
  };

  bool OpenStateDirectoryAndLock();
  bool LoadLaunchState();
  bool ActivateScope(const std::string& scope);
  void ClearScope();
  bool SaveScopeState(const ScopeState& state);
  bool SaveStartMinimized(bool startMinimized);
  std::string StatePath(const std::string& name) const;
  std::string ScopeStatePath(const std::string& scope) const;
  EncodableValue BuildNotificationStatus();
  EncodableValue BuildDesktopStatus();
  PublishOutcome PublishEvents(const EncodableValue& arguments);
  void HandleScopedCall(const MethodCall& call, MethodResult result);

  HostPlatform& platform_;
  MethodChannel channel_;
  std::string stateDirectory_;
  std::unique_ptr<StateLock> lock_;
  std::string activeScope_;
  ScopeState scopeState_;
  bool startMinimized_ = false;
  bool launchPreferencesAvailable_ = false;
};

}  // namespace carvelo::host
