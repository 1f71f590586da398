/*
 * Maps each failure to its fixed sentence and builds the exception text from it once, at
 * construction.
 */
#include "data/auth/auth_failure.h"

#include <utility>

namespace carvelo {

QString authFailureSentence(AuthFailure failure) {
  switch (failure) {
    // Both failures share one sentence, so the text does not tell whether the account exists.
    case AuthFailure::invalidCredentials:
    case AuthFailure::accountNotFound:
      return QStringLiteral("Sign-in failed. Check your email and password.");
    case AuthFailure::sessionExpired:
      return QStringLiteral("Your session expired. Sign in again.");
    case AuthFailure::configuration:
      return QStringLiteral("Firebase authentication configuration is not accepted.");
    case AuthFailure::throttled:
      return QStringLiteral("Too many attempts. Please try again later.");
    case AuthFailure::network:
      return QStringLiteral("Check your internet connection and try again.");
    case AuthFailure::unavailable:
      return QStringLiteral("Authentication is unavailable. Reconnect and retry.");
    case AuthFailure::invalidResponse:
      return QStringLiteral("The identity provider returned an invalid response.");
    case AuthFailure::secureStorage:
      return QStringLiteral("OS secure storage failed. Retry sign-out before closing the app.");
    case AuthFailure::signedOut:
      return QStringLiteral("Sign in to continue.");
    case AuthFailure::cancelled:
      return QStringLiteral("Authentication was cancelled.");
  }
  // Reached only for a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new failure lacks a sentence.
  return {};
}

// The detail stays out of what(); a log that needs it must read detail() as well.
AuthException::AuthException(AuthFailure failure, QString detail)
    : failure_(failure),
      detail_(std::move(detail)),
      text_("AuthException: " + authFailureSentence(failure).toStdString()) {}

}  // namespace carvelo
