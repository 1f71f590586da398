#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace carvelo {

// The largest integer a grant or evidence may carry (2^53 - 1).
inline constexpr std::int64_t kMaxGrantInteger = 9007199254740991;

// The command types a role may hold in a grant; nullptr for an unknown role.
const QStringList* roleGrantActions(const QString& role);

// Whether the text may name a user, business, device, role, key or grant.
bool isGrantIdentifier(const QString& text);

// What this build accepts in an offline grant: the command types that may
// be granted for offline use and the longest lease.
class OfflineGrantPolicy {
 public:
  static constexpr std::int64_t kPolicyVersion = 1;

  // ArgumentError "Invalid trusted offline policy" unless the longest lease
  // is 1 to 86,400 seconds. Repeated actions are kept once, in order.
  OfflineGrantPolicy(const QStringList& offlineActions, std::int64_t maxDurationSeconds);

  const QStringList& offlineActions() const { return offlineActions_; }
  std::int64_t maxDurationSeconds() const { return maxDurationSeconds_; }
  std::int64_t policyVersion() const { return kPolicyVersion; }

  // The role's command types that may run offline, in configuration order;
  // empty when the role has none (it then works online and read-only).
  QStringList actionsForRole(const QString& role) const;

 private:
  QStringList offlineActions_;
  std::int64_t maxDurationSeconds_;
};

}  // namespace carvelo
