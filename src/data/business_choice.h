#pragma once

#include <QString>

#include <optional>

namespace carvelo {

// A business the signed-in user belongs to, as the service lists it.
struct BusinessChoice {
  QString shopId;
  QString role;
  QString status;
  std::optional<QString> businessName;

  friend bool operator==(const BusinessChoice&, const BusinessChoice&) = default;
};

}  // namespace carvelo
