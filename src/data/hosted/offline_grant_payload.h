#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace carvelo {

// The signed body of an offline grant.
struct OfflineGrantPayload {
  QString uid;
  QString shopId;
  QString deviceId;
  QStringList actions;
  QString role;
  std::int64_t iat = 0;
  std::int64_t exp = 0;
  std::int64_t policyVersion = 0;
  QString grantId;
  std::int64_t authEpoch = 0;
};

// The payload in the UTF-8 JSON bytes, when they hold an object of exactly
// the ten members, each of its type and range, with 1 to 13 actions in
// strictly ascending order; nothing otherwise.
std::optional<OfflineGrantPayload> readOfflineGrantPayload(const QByteArray& bytes);

// The payload's one accepted text: members by name, no white space.
std::string canonicalOfflineGrantPayload(const OfflineGrantPayload& payload);

}  // namespace carvelo
