#pragma once

#include <QString>

#include <stdexcept>

namespace carvelo {

// Sales and purchases can be confirmed only through a writable business
// session or the workspace database.
class BusinessRepositoryUnavailableException : public std::runtime_error {
 public:
  static inline const QString kText = QStringLiteral(
      "Business confirmations are unavailable: this repository is read-only. Draft retained; use a writable "
      "business session to confirm.");
  BusinessRepositoryUnavailableException() : std::runtime_error(kText.toStdString()) {}
};

}  // namespace carvelo
