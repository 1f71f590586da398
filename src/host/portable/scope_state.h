#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace carvelo::host {

inline constexpr size_t kMaxDeliveredIdentities = 4096;
inline constexpr size_t kMaxScopeFileBytes = 300000;
inline constexpr size_t kMaxLaunchFileBytes = 128;

// The preferences and delivered notification identities of one workspace.
struct ScopeState {
  bool enabled = false;
  bool closeToTray = false;
  std::set<std::string> delivered;  // ascending byte order

  bool operator==(const ScopeState&) const = default;
};

// Exactly 64 characters of "0123456789abcdef".
bool IsHashedIdentity(const std::string& text);

// The strict "<scope>.state" format; any breach fails and leaves `out` as it was.
bool ParseScopeState(const std::string& text, ScopeState& out);
std::string SerializeScopeState(const ScopeState& state);

// "launch.state": the start-minimised flag, or nullopt for any other content.
std::string SerializeLaunchState(bool startMinimized);
std::optional<bool> ParseLaunchState(const std::string& text);

}  // namespace carvelo::host
