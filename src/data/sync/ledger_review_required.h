#pragma once

#include "core/support/errors.h"

namespace carvelo {

// A remote or own effect that a person must decide on; it rolls back the
// journal page. A state error, so the sync cycle tells it apart from the
// format errors of a malformed entry.
class LedgerReviewRequired : public StateError {
 public:
  // "Review required: " and the reason.
  static LedgerReviewRequired because(const QString& reason) {
    return LedgerReviewRequired(QStringLiteral("Review required: ") + reason);
  }

  explicit LedgerReviewRequired(const QString& message) : StateError(message) {}
};

}  // namespace carvelo
