#pragma once

#include <QString>

#include <exception>
#include <string>

namespace carvelo {

// A denied offline command grant, with one code and no sentence. The codes,
// in the order in which a verification can reach them: "malformed",
// "unknownKey", "invalidSignature", "nonCanonical", "bindingMismatch",
// "actionDenied", "policyMismatch", "durationExceeded", "invalidClock",
// "clockRollback", "onlineEvidenceRequired", "onlineEvidenceMismatch",
// "futureIssued", "expired", "verificationUnavailable"; and from the
// workspace "authorizationChanged" and "malformedEvidence".
// An "actionDenied" refusal also names the command type it refused, so that
// the user can be told what their role may not do.
class OfflineGrantException : public std::exception {
 public:
  explicit OfflineGrantException(QString code, QString action = {})
      : code_(std::move(code)),
        action_(std::move(action)),
        text_("OfflineGrantException(" + code_.toStdString() + ")") {}

  const QString& code() const { return code_; }
  const QString& action() const { return action_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString code_;
  QString action_;
  std::string text_;
};

}  // namespace carvelo
