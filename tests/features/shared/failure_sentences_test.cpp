/*
 * Pins the wording a user sees when a write or a read fails. Exceptions of several kinds are
 * wrapped in exception pointers and passed to four functions: failureText gives the bare sentence,
 * businessError and ledgerError may put a lead before it, and failureBetween sets it between two
 * given texts. Most tests walk a table of cases, with the expected sentence written out in full or
 * built from a shared tail.
 */
#include "features/shared/failure_sentences.h"

#include "app/business_repository_unavailable.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/string_map.h"
#include "core/support/validation_exceptions.h"
#include "data/auth/offline_grant_exception.h"
#include "data/hosted/sync_http_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace failure_sentences_test {

TEST(BusinessError, EachKindOfFailureHasItsText) {
  // The generic parameter keeps the error's own class. make_exception_ptr copies by static type,
  // so a parameter of a base class would slice the error and lose the kind that selects the text.
  const auto text = [](auto error) { return businessError(std::make_exception_ptr(error)); };
  EXPECT_EQ(text(ServerConfirmationException(ConfirmationState::rejected)),
            QStringLiteral("Rejected by the server. Review the saved transaction before trying again."));
  EXPECT_EQ(text(ServerConfirmationException(ConfirmationState::pending)),
            QStringLiteral("Pending Confirmation. The transaction is saved on this device."));
  EXPECT_EQ(text(BusinessRepositoryUnavailableException()), BusinessRepositoryUnavailableException::kText);
  // Two refused fields are joined with a space into one text, and their keys, "lines" and
  // "payment", do not appear in it.
  StringMap two;
  two.insert(QStringLiteral("lines"), QStringLiteral("Add a line."));
  two.insert(QStringLiteral("payment"), QStringLiteral("Check the payment."));
  EXPECT_EQ(text(BusinessValidationException(two)), QStringLiteral("Add a line. Check the payment."));
  // An error of no known kind leaves the outcome of the write open, so the text asks for a retry
  // of the same transaction. Just the opening is compared; what follows it is left free.
  EXPECT_TRUE(text(std::runtime_error("disk full"))
                  .startsWith(QStringLiteral(
                      "Confirmation could not be verified. Draft retained; retry the same transaction. ")));
}

// A rejected write names why the service refused it when this device knows, in the sale and payment dialogs
// alike; a pending one, or a rejection without a code, keeps the plain sentence.
TEST(BusinessError, ARejectionNamesItsCauseWhenKnown) {
  const QString tail = QStringLiteral(". Review the saved transaction before trying again.");
  // The cause combines a refusal code, the operation and, for a party, its kind: "party.save" with
  // supplier becomes "save suppliers". The last row knows the operation but has no code, and that
  // is not enough to name a cause.
  const struct {
    RejectionCause cause;
    QString text;
  } cases[] = {
      {{QStringLiteral("permissionDenied"), QStringLiteral("party.save"), PartyKind::supplier},
       QStringLiteral("Rejected by the server: your role in this shop may not save suppliers") + tail},
      {{QStringLiteral("insufficientStock"), QStringLiteral("sale.confirm"), std::nullopt},
       QStringLiteral("Rejected by the server: not enough stock when the server received it (it may have been sold "
                      "on another device)") +
           tail},
      {{std::nullopt, QStringLiteral("sale.confirm"), std::nullopt},
       QStringLiteral("Rejected by the server. Review the saved transaction before trying again.")},
  };
  for (const auto& c : cases) {
    const auto error = std::make_exception_ptr(ServerConfirmationException(ConfirmationState::rejected, c.cause));
    EXPECT_EQ(businessError(error), c.text);
    EXPECT_EQ(ledgerError(error), c.text);
  }
  // This error carries a code as well, yet the pending text stays plain: the cause is used for a
  // rejection, not while the server's answer is outstanding.
  const auto pending = std::make_exception_ptr(ServerConfirmationException(
      ConfirmationState::pending, RejectionCause{QStringLiteral("permissionDenied"), {}, {}}));
  EXPECT_EQ(ledgerError(pending), QStringLiteral("Pending Confirmation. The transaction is saved on this device."));
}

// No class name or refusal code reaches a screen, whichever way a screen words a failure.
TEST(FailureSentences, RefusalsReadAsSentencesWithoutCodes) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    QString sentence;
  };
  StringMap stock;
  stock.insert(QStringLiteral("items"), QStringLiteral("Insufficient sellable stock for Paracetamol."));
  // For a denied action the second argument names the operation, and the sentence is built from
  // it: "expense.record" reads as "record expenses". The other grant codes come without an
  // operation and have fixed sentences, while a validation error supplies its own words.
  const Case cases[] = {
      {"a cashier's expense",
       std::make_exception_ptr(OfflineGrantException(QStringLiteral("actionDenied"), QStringLiteral("expense.record"))),
       QStringLiteral("Your role in this shop may not record expenses. Ask the shop's owner if you need to.")},
      {"an expired grant", std::make_exception_ptr(OfflineGrantException(QStringLiteral("expired"))),
       QStringLiteral("This computer's permission to work offline has run out. Connect to the internet to renew it, "
                      "then try again.")},
      {"a clock set back", std::make_exception_ptr(OfflineGrantException(QStringLiteral("clockRollback"))),
       QStringLiteral("This computer's date and time look wrong. Correct them, then try again.")},
      {"a damaged grant", std::make_exception_ptr(OfflineGrantException(QStringLiteral("invalidSignature"))),
       QStringLiteral("This computer's stored permission for the shop is not valid. Connect to the internet to get "
                      "a new one, then try again.")},
      {"a refused sale", std::make_exception_ptr(BusinessValidationException(stock)),
       QStringLiteral("Insufficient sellable stock for Paracetamol.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureText(c.error), c.sentence);
    // The comparison is on the ending because a screen's own lead may come first; the sentence
    // itself must arrive unchanged through all three functions.
    for (const QString& shown : {failureText(c.error), ledgerError(c.error), businessError(c.error)}) {
      EXPECT_TRUE(shown.endsWith(c.sentence)) << shown.toStdString();
      EXPECT_FALSE(shown.contains(QStringLiteral("Exception"))) << shown.toStdString();
    }
  }
  // A write the grant refused is not a storage fault.
  EXPECT_EQ(ledgerError(cases[0].error), QStringLiteral("Not saved. ") + cases[0].sentence);
  // No exact sentence is required for a failed sync request; the check is that the class name
  // stays out of it.
  const std::exception_ptr refusedSync = std::make_exception_ptr(SyncHttpException(503, QStringLiteral("unavailable")));
  EXPECT_FALSE(failureText(refusedSync).contains(QStringLiteral("Exception")));
}

// A failure between a lead and a tail ends its sentence once, whether or not
// its own text already ends one.
TEST(FailureSentences, AFailureBetweenTwoTextsEndsItsSentenceOnce) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    QString shown;
  };
  StringMap refused;
  refused.insert(QStringLiteral("quantity"), QStringLiteral("Adjustment would create invalid physical stock."));
  // The rows differ in how the error's text ends. "timed out" and a closing bracket are not
  // sentence ends, so a stop is added; a stop after a closing quotation mark, or a question mark,
  // is kept and gets no second one. The blank after "Is the disk full? " is dropped, which leaves
  // a single space before the tail.
  const Case cases[] = {
      {"a refusal that is a sentence", std::make_exception_ptr(BusinessValidationException(refused)),
       QStringLiteral("Adjustment was not confirmed: Adjustment would create invalid physical stock. Draft retained "
                      "for retry.")},
      {"a platform's words without a stop", std::make_exception_ptr(std::runtime_error("timed out")),
       QStringLiteral("Adjustment was not confirmed: timed out. Draft retained for retry.")},
      {"a stop inside quotation marks",
       std::make_exception_ptr(std::runtime_error("Track it under \"Drafts and confirmations\".")),
       QStringLiteral("Adjustment was not confirmed: Track it under \"Drafts and confirmations\". Draft retained for "
                      "retry.")},
      {"a code in brackets", std::make_exception_ptr(std::runtime_error("could not apply it (quotaExceeded)")),
       QStringLiteral("Adjustment was not confirmed: could not apply it (quotaExceeded). Draft retained for retry.")},
      {"a question", std::make_exception_ptr(std::runtime_error("Is the disk full? ")),
       QStringLiteral("Adjustment was not confirmed: Is the disk full? Draft retained for retry.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureBetween(QStringLiteral("Adjustment was not confirmed: "), c.error,
                             QStringLiteral("Draft retained for retry.")),
              c.shown);
  }
}

}  // namespace failure_sentences_test
}  // namespace carvelo
