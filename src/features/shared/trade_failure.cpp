/*
 * Sorts a caught exception into the kind of failure a draft must react to, by rethrowing it and
 * matching its type.
 */
#include "features/shared/trade_failure.h"

#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"

namespace carvelo {

TradeFailure tradeFailureOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BusinessValidationException&) {
    return TradeFailure::validation;
  } catch (const ServerConfirmationException& e) {
    // Every state other than rejected counts as pending.
    return e.state() == ConfirmationState::rejected ? TradeFailure::serverRejected : TradeFailure::serverPending;
  } catch (...) {
    return TradeFailure::other;
  }
}

}  // namespace carvelo
