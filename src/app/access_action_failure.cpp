/*
 * Sorts a captured exception into the kinds the access screen shows by rethrowing it and matching
 * its type.
 */
#include "app/access_action_failure.h"

#include "data/auth/auth_failure.h"

namespace carvelo {

AccessActionFailure accessActionFailureOf(const std::exception_ptr& failure) {
  // Rethrowing a null exception_ptr is undefined behaviour, so an empty one is answered first.
  if (!failure) return AccessActionFailure::other;
  try {
    std::rethrow_exception(failure);
  } catch (const AuthException& auth) {
    switch (auth.failure()) {
      case AuthFailure::invalidCredentials:
        return AccessActionFailure::invalidCredentials;
      case AuthFailure::throttled:
        return AccessActionFailure::throttled;
      default:
        return AccessActionFailure::identity;
    }
  } catch (...) {
    return AccessActionFailure::other;
  }
}

}  // namespace carvelo
