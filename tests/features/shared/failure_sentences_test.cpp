#include "features/shared/failure_sentences.h"

#include "app/business_repository_unavailable.h"
#include "core/support/string_map.h"
#include "core/support/validation_exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace failure_sentences_test {

TEST(BusinessError, EachKindOfFailureHasItsText) {
  const auto text = [](auto error) { return businessError(std::make_exception_ptr(error)); };
  EXPECT_EQ(text(ServerConfirmationException(ConfirmationState::rejected)),
            QStringLiteral("Rejected by the server. Review the saved transaction before trying again."));
  EXPECT_EQ(text(ServerConfirmationException(ConfirmationState::pending)),
            QStringLiteral("Pending Confirmation. The transaction is saved on this device."));
  EXPECT_EQ(text(BusinessRepositoryUnavailableException()), BusinessRepositoryUnavailableException::kText);
  StringMap two;
  two.insert(QStringLiteral("lines"), QStringLiteral("Add a line."));
  two.insert(QStringLiteral("payment"), QStringLiteral("Check the payment."));
  EXPECT_EQ(text(BusinessValidationException(two)), QStringLiteral("Add a line. Check the payment."));
  EXPECT_TRUE(text(std::runtime_error("disk full"))
                  .startsWith(QStringLiteral("Confirmation could not be verified. Draft retained; retry the same transaction. ")));
}

}  // namespace failure_sentences_test
}  // namespace carvelo
