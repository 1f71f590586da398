/*
 * Checks that a hosted sale which was kept as a draft or rejected by the service can be turned
 * back into the command that made it, and only for the actor who made it. Sales are journalled on
 * a temporary replica, given a verdict through the sync double, then read back and compared with
 * the original command. The refusals matter as much as the successes: wrong actor, wrong state and
 * unknown id must all throw.
 */
#include "data/local/hosted_sale_drafts.h"

#include "data/local/hosted_sync_double.h"
#include "data/local/workspace_test_support.h"
#include "ledger_wire/command_envelope.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace carvelo;
using namespace carvelo::testing;

namespace hosted_sale_drafts_test {

TEST(SaleFromBody, RebuildsTheEncodedSale) {
  CreateSaleCommand full = saleOf(2, QStringLiteral("k1"), 150);
  // Clearing the customer and filling in discounts and invoice details gives a second shape of
  // payload, so the decoder is also tried with an absent customer and a nested string map.
  full.customerId.reset();
  full.discountMinor = 20;
  full.discountBasisPoints = 1000;
  full.invoiceDetails = StringMap{{QStringLiteral("pan"), QStringLiteral("601")}};
  for (const CreateSaleCommand& sale : {saleOf(1), full}) {
    const Json payload = wire::encodeLocalCommand(sale).at("payload");
    EXPECT_EQ(saleFromBody(payload), sale);
    // A replacement key may change the idempotency key and nothing else.
    CreateSaleCommand rekeyed = sale;
    rekeyed.idempotencyKey = QStringLiteral("new");
    EXPECT_EQ(saleFromBody(payload, QStringLiteral("new")), rekeyed);
  }
  Json wrongKind = wire::encodeLocalCommand(saleOf(1)).at("payload");
  // A string in an amount field must throw, not be converted to 100.
  wrongKind["paidMinor"] = "100";
  EXPECT_THROW(saleFromBody(wrongKind), std::exception);
}

class RejectedSaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    seedHostedReplica(path());
  }

  QString path() const { return dir.filePath("operational.sqlite"); }

  // Journals `command` for the service and records the verdict; its id.
  QString journalled(const LocalCommand& command, SyncVerdict verdict, const Json& effects = Json::array()) {
    // Settling covers every blocked operation in the file, so each command is settled before the
    // next is journalled; that keeps the list at one id, which first() returns.
    journalForService(path(), command, workspaceNow());
    return settleBlocked(path(), verdict, QStringLiteral("INSUFFICIENT_STOCK"), effects).first();
  }

  QTemporaryDir dir;
};

TEST_F(RejectedSaleTest, OnlyTheActorsSaleRejectedWithoutEffectsIsCopied) {
  const QString rejected = journalled(saleOf(2, "k1"), SyncVerdict::rejected);
  LocalDatabase database = LocalDatabase::open(path());
  EXPECT_EQ(saleFromBody(rejectedSalePayload(database, rejected, "actor-1")), saleOf(2, "k1"));

  const QString refusal = "Only a rejected sale can be copied to a new draft.";
  // The braced initialisers run in order, so each operation gets its own verdict before the next
  // is written.
  const struct {
    const char* name;
    QString operation;
    QString actor;
  } cases[] = {
      {"another actor", rejected, QStringLiteral("actor-2")},
      {"pending", journalled(saleOf(1, "k2"), SyncVerdict::acceptedNotApplied), QStringLiteral("actor-1")},
      {"not a sale", journalled(AdjustStockCommand{"a1", "b1", -1, "Damaged", true}, SyncVerdict::rejected),
       QStringLiteral("actor-1")},
      {"rejected with effects", journalled(saleOf(1, "k3"), SyncVerdict::rejected, Json::array({Json::object()})),
       QStringLiteral("actor-1")},
      {"unknown", QStringLiteral("dev:sale:none"), QStringLiteral("actor-1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectError<StateError>([&] { rejectedSalePayload(database, c.operation, c.actor); }, refusal);
  }
}

TEST_F(RejectedSaleTest, ADraftIsReadForItsActorOnly) {
  WorkspaceWriteOptions options;
  options.authorization = std::make_shared<GrantDouble>("owner");
  options.draftOnly = true;
  WorkspaceWriteTransaction::execute(path(), shopA(), workspaceNow(), saleOf(3, "k9"), std::nullopt, options);
  LocalDatabase database = LocalDatabase::open(path());
  // The draft's id is "sale:" followed by the idempotency key, here k9.
  EXPECT_EQ(readSaleDraft(database, "sale:k9", "actor-1"), saleOf(3, "k9"));
  expectError<StateError>([&] { readSaleDraft(database, "sale:k9", "actor-2"); },
                          QStringLiteral("The sale draft no longer exists."));

  // Only its actor discards it, and once.
  expectError<StateError>([&] { discardSaleDraft(database, "sale:k9", "actor-2"); },
                          QStringLiteral("The sale draft no longer exists."));
  // This succeeds only if the refused attempt by actor-2 left the draft in place.
  discardSaleDraft(database, "sale:k9", "actor-1");
  expectError<StateError>([&] { readSaleDraft(database, "sale:k9", "actor-1"); },
                          QStringLiteral("The sale draft no longer exists."));
  expectError<StateError>([&] { discardSaleDraft(database, "sale:k9", "actor-1"); },
                          QStringLiteral("The sale draft no longer exists."));
}

}  // namespace hosted_sale_drafts_test
