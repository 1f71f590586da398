#pragma once

#include <QString>

#include <exception>
#include <string>

namespace carvelo {

// A denied offline command grant. The code comes from a closed set:
// "bindingMismatch", "expired", "clockRollback", "actionDenied",
// "onlineEvidenceRequired", "authorizationChanged" and the verifier's own.
class OfflineGrantException : public std::exception {
 public:
  explicit OfflineGrantException(QString code)
      : code_(std::move(code)), text_("OfflineGrantException: " + code_.toStdString()) {}

  const QString& code() const { return code_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString code_;
  std::string text_;
};

}  // namespace carvelo
