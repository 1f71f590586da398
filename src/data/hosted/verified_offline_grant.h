#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace carvelo {

// What a grant that passed verification says: who may run which command
// types on which device of which business, and until when.
struct VerifiedOfflineGrant {
  QString uid;
  QString shopId;
  QString deviceId;
  QString role;
  std::int64_t exp = 0;  // seconds since the Unix epoch
  QStringList actions;   // in the payload's (ascending) order
};

}  // namespace carvelo
