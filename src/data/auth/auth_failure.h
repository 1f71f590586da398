#pragma once

#include <QString>

#include <exception>
#include <string>

namespace carvelo {

// Why the identity service or the session around it failed; each value has
// one fixed sentence, the one screens show.
enum class AuthFailure {
  invalidCredentials,
  accountNotFound,
  sessionExpired,
  configuration,
  throttled,
  network,
  unavailable,
  invalidResponse,
  secureStorage,
  signedOut,
  cancelled,
};

QString authFailureSentence(AuthFailure failure);

class AuthException : public std::exception {
 public:
  // `detail` says what lay behind the failure, for the log and support;
  // screens show only the failure's sentence.
  explicit AuthException(AuthFailure failure, QString detail = {});

  AuthFailure failure() const { return failure_; }
  QString message() const { return authFailureSentence(failure_); }
  const QString& detail() const { return detail_; }
  // "AuthException: " and the sentence.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  AuthFailure failure_;
  QString detail_;
  std::string text_;
};

}  // namespace carvelo
