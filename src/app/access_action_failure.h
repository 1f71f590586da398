#pragma once

#include <exception>

namespace carvelo {

// What the access screen tells apart in a failed action: the identity
// service's refusals it names, any other identity failure, and anything else.
enum class AccessActionFailure { invalidCredentials, throttled, identity, other };

AccessActionFailure accessActionFailureOf(const std::exception_ptr& failure);

}  // namespace carvelo
