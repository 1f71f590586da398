/*
 * Turns exceptions and server refusal codes into the sentences shown to the user. Most functions
 * take an exception pointer, rethrow it and let the catch clauses choose the wording by type. The
 * screen-level functions handle the cases that need their own wording and pass the rest to a more
 * general one: refusalText falls back to ledgerError, which falls back to failureText. Code tables
 * for grants and server rejections supply the parts that several of them share.
 */
#include "features/shared/failure_sentences.h"

#include "app/async_value.h"
#include "app/business_repository_unavailable.h"
#include "core/codec/demo_data_exceptions.h"
#include "core/records/command_roles.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "data/auth/offline_grant_exception.h"

#include <QtGlobal>

namespace carvelo {

// Codes that call for the same remedy share one sentence. A code not listed falls through to the
// last sentence, so a new one is reported as an invalid stored permission until it gets a branch
// here. The refused action matters only for "actionDenied".
QString grantRefusalText(const OfflineGrantException& refusal) {
  const QString& code = refusal.code();
  if (code == QLatin1String("actionDenied")) {
    return roleRefusalSentence(refusal.action().toStdString());
  }
  if (code == QLatin1String("expired")) {
    return QStringLiteral(
        "This computer's permission to work offline has run out. Connect to the internet to "
        "renew it, then try again.");
  }
  if (code == QLatin1String("futureIssued") || code == QLatin1String("clockRollback") ||
      code == QLatin1String("invalidClock")) {
    return QStringLiteral("This computer's date and time look wrong. Correct them, then try again.");
  }
  if (code == QLatin1String("onlineEvidenceRequired") || code == QLatin1String("onlineEvidenceMismatch") ||
      code == QLatin1String("authorizationChanged")) {
    return QStringLiteral(
        "Your access to this shop must be checked online first. Connect to the internet, then "
        "try again.");
  }
  if (code == QLatin1String("verificationUnavailable")) {
    return QStringLiteral("Your permission could not be checked on this computer. Try again.");
  }
  return QStringLiteral(
      "This computer's stored permission for the shop is not valid. Connect to the internet to "
      "get a new one, then try again.");
}

// The command type and party are used only for "permissionDenied", to name the write that the role
// may not make. New phrases must fit in the middle of a sentence, because rejectedByServerText
// puts words before them and a full stop after.
QString rejectionCause(const std::optional<QString>& reason, const QString& commandType,
                       std::optional<PartyKind> party) {
  if (!reason) return QStringLiteral("the server could not apply it");
  if (*reason == QStringLiteral("permissionDenied")) {
    return QStringLiteral("your role in this shop may not ") + refusedWriteText(commandType.toStdString(), party);
  }
  if (*reason == QStringLiteral("insufficientStock")) {
    return QStringLiteral("not enough stock when the server received it (it may have been sold on another device)");
  }
  if (*reason == QStringLiteral("versionMismatch") || *reason == QStringLiteral("staleVersion")) {
    return QStringLiteral("the record changed on another device first");
  }
  if (*reason == QStringLiteral("batchNotFound")) return QStringLiteral("the batch no longer exists");
  // What the server refuses to journal because every device would refuse it.
  if (*reason == QStringLiteral("invalidOccurredAt")) {
    return QStringLiteral("the time it was made could not be read (check this computer's date and time)");
  }
  if (*reason == QStringLiteral("invalidBusinessDate")) return QStringLiteral("its business date is not a real day");
  if (*reason == QStringLiteral("invalidRecordField")) {
    return QStringLiteral("one of its values is outside what a record may hold");
  }
  return QStringLiteral("the server could not apply it (") + *reason + QLatin1Char(')');
}

QString rejectedByServerText(const std::optional<RejectionCause>& cause, const QString& then,
                             const QString& otherwise) {
  // A cause without a code counts as unknown too, so the caller's fallback is used rather than a
  // vague reason. With "staleVersion" the result reads "Rejected by the server: the record changed
  // on another device first. " followed by the advice in `then`.
  if (!cause || !cause->code) return otherwise;
  return QStringLiteral("Rejected by the server: ") + rejectionCause(cause->code, cause->commandType, cause->party) +
         QStringLiteral(". ") + then;
}

// A write with no known rejection code, such as one still pending, keeps the exception's own text.
QString unconfirmedWriteText(const ServerConfirmationException& unconfirmed) {
  return rejectedByServerText(unconfirmed.cause(), QStringLiteral("Review the saved transaction before trying again."),
                              unconfirmed.toString());
}

// Null gives an empty text and must be caught first, since std::rethrow_exception requires an
// exception. The first matching handler wins, so a type derived from another one listed here has
// to stand above it.
QString failureText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const OfflineGrantException& e) {
    return grantRefusalText(e);
  } catch (const StateError& e) {
    return QStringLiteral("Bad state: ") + e.message();
  } catch (const ArgumentError& e) {
    return QStringLiteral("Invalid argument: ") + e.message();
  } catch (const FormatError& e) {
    return QStringLiteral("Format error: ") + e.message();
  } catch (const BusinessValidationException& e) {
    return joinedMessages(e.errors());
  } catch (const MedicineValidationException& e) {
    return joinedMessages(e.errors());
  } catch (const ServerConfirmationException& e) {
    // Gives the exception's own text without going through unconfirmedWriteText. ledgerError and
    // businessError catch this type themselves, before they would come here.
    return e.toString();
  } catch (...) {
  }
  // Any other failure in the words every provider shows.
  return errorText(error);
}

// Nothing is inserted between the lead and the text, so the lead must bring its own blank or
// colon. An empty failure text leaves just a full stop between lead and tail.
QString failureBetween(const QString& lead, const std::exception_ptr& error, const QString& tail) {
  QString text = failureText(error).trimmed();
  // A stop inside closing quotes or brackets ends the sentence too.
  qsizetype end = text.size();
  while (end > 0 && QStringView(u"\"')\u2019\u201d").contains(text.at(end - 1))) --end;
  // The zero test comes first because there is no character before position 0. `end` only finds
  // the character to inspect; the stop is added at the very end, so "bad value (x)" becomes "bad
  // value (x)." while "(see the log.)" stays as it is.
  if (end == 0 || !QStringView(u".!?\u2026").contains(text.at(end - 1))) text.append(QLatin1Char('.'));
  return lead + text + QLatin1Char(' ') + tail;
}

// The broad handlers for CarveloError and std::exception stand last; placed higher, they would
// take over any type derived from them and its special sentence would be lost.
QString loadFailureText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const InvalidDemoDataException& e) {
    // Messages are passed as an argument to "%s" and not as the format, so a percent sign in them
    // is printed as it is.
    qWarning("CARVELO: %s", e.what());
    return QStringLiteral("The demo data file is damaged and cannot be read.");
  } catch (const IncompatibleDemoDataException& e) {
    qWarning("CARVELO: %s", e.what());
    return QStringLiteral("The demo data file was written by a newer version of CARVELO.");
  } catch (const FormatError& e) {
    qWarning("CARVELO: %s", qPrintable(e.message()));
    return QStringLiteral("The stored data is damaged and cannot be read.");
  } catch (const CarveloError& e) {
    // This message goes to the screen unchanged and is not logged, so errors of this type need
    // wording fit for users.
    return e.message();
  } catch (const std::exception& e) {
    // Logs the detail and then drops to the general sentence below. Something thrown that is not a
    // std::exception gets the same sentence but leaves no log line.
    qWarning("CARVELO: %s", e.what());
  } catch (...) {
  }
  return QStringLiteral("The data could not be loaded.");
}

QString ledgerError(const std::exception_ptr& error) {
  // A null error still counts as a failed write and gives the storage advice with no detail after
  // it.
  if (!error) return QStringLiteral("Not saved. Your data is unchanged; check storage and retry. ");
  try {
    std::rethrow_exception(error);
  } catch (const BusinessValidationException& e) {
    return joinedMessages(e.errors());
  } catch (const ServerConfirmationException& e) {
    return unconfirmedWriteText(e);
  } catch (const OfflineGrantException& e) {
    // Nothing is wrong with storage: the write was not allowed.
    return QStringLiteral("Not saved. ") + grantRefusalText(e);
  } catch (...) {
  }
  // The advice about storage comes before any failure without its own handler above, followed by
  // the detail from failureText.
  return QStringLiteral("Not saved. Your data is unchanged; check storage and retry. ") + failureText(error);
}

// The error must not be null, as it is rethrown before ledgerError's null test is reached.
// Medicine validation is caught here because ledgerError would put the storage advice in front of
// its messages.
QString refusalText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MedicineValidationException& refusal) {
    return joinedMessages(refusal.errors());
  } catch (...) {
  }
  return ledgerError(error);
}

// Needs a non-null error as well. Known refusals explain themselves, and a refused grant says
// plainly that nothing was saved.
QString businessError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ServerConfirmationException& e) {
    return unconfirmedWriteText(e);
  } catch (const BusinessRepositoryUnavailableException&) {
    return BusinessRepositoryUnavailableException::kText;
  } catch (const BusinessValidationException& e) {
    return joinedMessages(e.errors());
  } catch (const OfflineGrantException& e) {
    return QStringLiteral("Not saved. ") + grantRefusalText(e);
  } catch (...) {
    // An unknown failure leaves the outcome open, so the text does not claim that nothing was
    // saved and asks for the same transaction to be retried. std::current_exception gives the
    // exception being handled and has to be called inside the handler.
    return QStringLiteral("Confirmation could not be verified. Draft retained; retry the same transaction. ") +
           failureText(std::current_exception());
  }
}

}  // namespace carvelo
