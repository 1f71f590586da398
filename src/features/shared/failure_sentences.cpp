#include "features/shared/failure_sentences.h"

#include "app/async_value.h"
#include "app/business_repository_unavailable.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "data/demo_data_exceptions.h"

#include <QtGlobal>

namespace carvelo {

QString failureText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const StateError& e) {
    return QStringLiteral("Bad state: ") + e.message();
  } catch (const ArgumentError& e) {
    return QStringLiteral("Invalid argument: ") + e.message();
  } catch (const FormatError& e) {
    return QStringLiteral("Format error: ") + e.message();
  } catch (const BusinessValidationException& e) {
    return e.toString();
  } catch (const MedicineValidationException& e) {
    return e.toString();
  } catch (const ServerConfirmationException& e) {
    return e.toString();
  } catch (...) {
  }
  // Any other failure in the words every provider shows.
  return errorText(error);
}

QString loadFailureText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const InvalidDemoDataException& e) {
    qWarning("CARVELO: %s", e.what());
    return QStringLiteral("The demo data file is damaged and cannot be read.");
  } catch (const IncompatibleDemoDataException& e) {
    qWarning("CARVELO: %s", e.what());
    return QStringLiteral("The demo data file was written by a newer version of CARVELO.");
  } catch (const FormatError& e) {
    qWarning("CARVELO: %s", qPrintable(e.message()));
    return QStringLiteral("The stored data is damaged and cannot be read.");
  } catch (const CarveloError& e) {
    return e.message();
  } catch (const std::exception& e) {
    qWarning("CARVELO: %s", e.what());
  } catch (...) {
  }
  return QStringLiteral("The data could not be loaded.");
}

QString ledgerError(const std::exception_ptr& error) {
  if (!error) return QStringLiteral("Not saved. Your data is unchanged; check storage and retry. ");
  try {
    std::rethrow_exception(error);
  } catch (const BusinessValidationException& e) {
    return joinedMessages(e.errors());
  } catch (const ServerConfirmationException& e) {
    if (e.state() == ConfirmationState::rejected) {
      return QStringLiteral("Rejected by the server. Review the saved transaction before trying again.");
    }
    return QStringLiteral("Pending Confirmation. The transaction is saved on this device.");
  } catch (...) {
  }
  return QStringLiteral("Not saved. Your data is unchanged; check storage and retry. ") + failureText(error);
}

QString refusalText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MedicineValidationException& refusal) {
    return joinedMessages(refusal.errors());
  } catch (...) {
  }
  return ledgerError(error);
}

QString businessError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ServerConfirmationException& e) {
    return e.state() == ConfirmationState::rejected
               ? QStringLiteral("Rejected by the server. Review the saved transaction before trying again.")
               : QStringLiteral("Pending Confirmation. The transaction is saved on this device.");
  } catch (const BusinessRepositoryUnavailableException&) {
    return BusinessRepositoryUnavailableException::kText;
  } catch (const BusinessValidationException& e) {
    return joinedMessages(e.errors());
  } catch (...) {
    return QStringLiteral("Confirmation could not be verified. Draft retained; retry the same transaction. ") +
           failureText(std::current_exception());
  }
}

}  // namespace carvelo
