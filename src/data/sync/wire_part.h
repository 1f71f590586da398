#pragma once

#include "core/support/json.h"

#include <QString>

#include <cstdint>
#include <string>

namespace carvelo {

// One stored part of a journal operation on its way to the service (a `wire_outbox` row).
struct WirePart {
  std::int64_t sequence = 0;  // this device's sequence
  QString wireId;             // the wire operation's `operationId`
  QString localOperationId;   // the journal operation it came from
  Json operation;             // the wire operation
  std::string text;           // the wire operation as stored
};

}  // namespace carvelo
