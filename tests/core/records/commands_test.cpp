/*
 * Pins down the plain data around ledger commands: that a sale command owns its items and invoice
 * details, how long those details may be, how the key is read from a command, and what the refusal
 * exceptions say. The texts are compared in full, so a change of wording must be made here too.
 */
#include "core/records/commands.h"

#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"

#include <gtest/gtest.h>

using namespace carvelo;

TEST(Commands, SaleCommandKeepsItsOwnCopyOfItems) {
  QList<SaleItem> items{{"m1", 2, 500}};
  StringMap details{{"clinic", "Care"}};
  const CreateSaleCommand command{"key", "DRAFT-1", "Asha", std::nullopt, items, 0, 0, std::nullopt, details};
  // The command is already built, so these edits would show in it only if it still referred to the
  // caller's containers.
  items[0].quantity = 99;
  items.append({"m2", 1, 1});
  details.insert("clinic", "Other");
  EXPECT_EQ(command.items.size(), 1);
  EXPECT_EQ(command.items[0].quantity, 2);
  EXPECT_EQ(command.invoiceDetails->valueOr("clinic"), "Care");
}

TEST(Commands, InvoiceDetailsLimits) {
  EXPECT_TRUE(validInvoiceDetails({}));
  EXPECT_TRUE(validInvoiceDetails({{"clinic", QString(200, 'x')}}));
  // The limit belongs to the key: clinic takes 200 units and customerPhone 100, while a logo of
  // 350000 is still accepted.
  EXPECT_FALSE(validInvoiceDetails({{"clinic", QString(201, 'x')}}));
  EXPECT_FALSE(validInvoiceDetails({{"phone", ""}}));
  EXPECT_TRUE(validInvoiceDetails({{"customerPhone", QString(100, 'x')}, {"invoiceLogo", QString(350000, 'A')}}));
  EXPECT_FALSE(validInvoiceDetails({{"customerPhone", QString(101, 'x')}}));
  // Lengths count UTF-16 code units: 100 emoji are 200 units.
  QString emoji;
  for (int i = 0; i < 100; ++i) emoji += QString::fromUtf8("\U0001F600");
  EXPECT_TRUE(validInvoiceDetails({{"clinic", emoji}}));
  // The extra letter makes 201 units, one over the limit, though only 101 characters are seen.
  EXPECT_FALSE(validInvoiceDetails({{"clinic", emoji + "x"}}));
  EXPECT_EQ(ledgerCommandKey(LedgerCommand{SaveParty{"op-7", {}}}), "op-7");
}

TEST(Commands, RefusalTexts) {
  EXPECT_EQ(BusinessValidationException("invoice", "Enter 1 through 100 characters.").toString(),
            "BusinessValidationException: {invoice: Enter 1 through 100 characters.}");
  EXPECT_STREQ(BusinessValidationException("ledger", "No.").what(), "BusinessValidationException: {ledger: No.}");
  // The entries print in the order given; sorted by key, batch.quantity would come first.
  EXPECT_EQ(MedicineValidationException(StringMap{{"medicine.name", "A"}, {"batch.quantity", "B"}}).toString(),
            "MedicineValidationException: {medicine.name: A, batch.quantity: B}");
  // Only a rejection has words of its own. A confirmed state still reads as pending in the text,
  // so callers that need the difference must ask state().
  const std::pair<ConfirmationState, const char*> states[] = {
      {ConfirmationState::draft, "Pending Confirmation. The transaction is saved on this device."},
      {ConfirmationState::pending, "Pending Confirmation. The transaction is saved on this device."},
      {ConfirmationState::confirmed, "Pending Confirmation. The transaction is saved on this device."},
      {ConfirmationState::rejected, "Rejected by the server. Review the saved transaction before trying again."},
  };
  for (const auto& [state, text] : states) {
    EXPECT_EQ(ServerConfirmationException(state).toString(), text);
    EXPECT_EQ(ServerConfirmationException(state).state(), state);
  }
}
