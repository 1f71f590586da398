#pragma once

#include "core/records/enums.h"
#include "core/records/server_confirmation_exception.h"

#include <QString>

#include <exception>
#include <optional>

namespace carvelo {

class OfflineGrantException;

// What a refused grant means for the user: what their role may not do, or
// what this computer must do before it may write again. Never a code.
QString grantRefusalText(const OfflineGrantException& refusal);

// Why the service refused a write, in words to follow "Rejected: " (no
// capital, no full stop): what the member's role may not do for
// "permissionDenied", the service's code itself for one without words,
// "the server could not apply it" without a code.
QString rejectionCause(const std::optional<QString>& reason, const QString& commandType,
                       std::optional<PartyKind> party);

// "Rejected by the server: <cause>. <then>" when the service's code for the
// rejection is known, else `otherwise`.
QString rejectedByServerText(const std::optional<RejectionCause>& cause, const QString& then, const QString& otherwise);

// The text of a hosted write the service has not confirmed: pending, or
// rejected, with its cause when this device knows it.
QString unconfirmedWriteText(const ServerConfirmationException& unconfirmed);

// The text a screen shows for a failure: the system's own refusals as their
// sentence after a short prefix naming the kind, anything else as the
// platform words it.
QString failureText(const std::exception_ptr& error);

// "<lead><the failure's text>. <tail>", as in "Adjustment was not confirmed:
// <text>. Draft retained for retry.": a failure that is already a sentence
// keeps its own full stop, so none is doubled.
QString failureBetween(const QString& lead, const std::exception_ptr& error, const QString& tail);

// The sentence a screen shows when its data could not be loaded. A damaged
// or foreign file is named as such; a reader's own wording (such as a JSON
// parser's position report) goes to the log, not on screen.
QString loadFailureText(const std::exception_ptr& error);

// The one text every ledger screen shows for a failed write.
QString ledgerError(const std::exception_ptr& error);

// The messages of a refusal joined by a blank, as the forms show them; any
// other failure as a ledger write's.
QString refusalText(const std::exception_ptr& error);

// The text shown for a failed sale or purchase confirmation.
QString businessError(const std::exception_ptr& error);

}  // namespace carvelo
