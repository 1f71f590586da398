/*
 * Holds an unconfirmed write's state, its cause and one text chosen at construction, which
 * toString() and what() both return.
 */
#include "core/records/server_confirmation_exception.h"

namespace carvelo {

// A cause given with another state than rejected is dropped, so cause() is then empty.
ServerConfirmationException::ServerConfirmationException(ConfirmationState state, std::optional<RejectionCause> cause)
    : state_(state),
      cause_(state == ConfirmationState::rejected ? std::move(cause) : std::nullopt),
      text_(state == ConfirmationState::rejected
                ? "Rejected by the server. Review the saved transaction before trying again."
                : "Pending Confirmation. The transaction is saved on this device.") {}

QString ServerConfirmationException::toString() const { return QString::fromStdString(text_); }

}  // namespace carvelo
