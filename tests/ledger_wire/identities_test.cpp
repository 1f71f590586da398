/*
 * Pins the identity rules of the wire: collection names and their order, the mapping from local to
 * wire names, and how reference keys, version 5 UUIDs and name-derived customer ids are built or
 * recognised. The tests share no state; the table-driven ones walk a local array and print the
 * failing input. Expected digests and UUIDs are written out as literals, so a change of hash
 * input, text encoding or separator fails here instead of being repeated by the expectation.
 */
#include "ledger_wire/collections.h"
#include "ledger_wire/derived_customer_id.h"
#include "ledger_wire/reference_key.h"
#include "ledger_wire/uuid.h"

#include "core/support/errors.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace carvelo::wire {
namespace identities_test {

TEST(WireCollections, SixteenInContractOrderAndPartiesFirstWhenApplied) {
  EXPECT_EQ(wireCollections().front(), u"medicines");
  EXPECT_EQ(wireCollections().back(), u"reminders");
  // Parties lead the apply order although medicines lead the contract order, so the two lists are
  // not interchangeable.
  EXPECT_EQ(applyOrder().front(), u"parties");
  EXPECT_EQ(applyRank(u"sales"), 4);
  // A local name has no rank: suppliers gives -1 even though its wire name, parties, comes first.
  EXPECT_EQ(applyRank(u"suppliers"), -1);
  for (const QStringView name : wireCollections()) EXPECT_TRUE(isWireCollection(name)) << name.toString().toStdString();
}

TEST(WireCollections, LocalNamesMapToWireNames) {
  const struct {
    QString local;
    QString wire;
  } cases[] = {{"suppliers", "parties"},
               {"settings", "preferences"},
               {"reminderStatuses", "reminders"},
               {"saleLines", "saleLines"},
               {"unknown", "unknown"}};
  // A name without a mapping comes back as it went in, so the result alone does not tell a caller
  // whether the name was known.
  for (const auto& c : cases) EXPECT_EQ(wireCollectionOf(c.local), c.wire) << c.local.toStdString();
  EXPECT_TRUE(isOffContractLedgerMap(u"commands"));
  EXPECT_TRUE(isOffContractLedgerMap(u"expenseLabels"));
  EXPECT_TRUE(isOffContractLedgerMap(u"saleCustomers"));
  // settings has a wire counterpart, preferences, and so is on contract; the three maps above have
  // none.
  EXPECT_FALSE(isOffContractLedgerMap(u"settings"));
}

TEST(WireCollections, RecordTablesAndPositionalIds) {
  EXPECT_EQ(recordTableOf(u"returns"), QString("return_record"));
  // Both wire names and local names find their record table, here returns and suppliers.
  EXPECT_EQ(recordTableOf(u"suppliers"), QString("supplier"));
  EXPECT_EQ(recordTableOf(u"preferences"), std::nullopt);
  EXPECT_EQ(positionalTableOf(u"openingBalances"), QString("opening_stock"));
  EXPECT_EQ(positionalTableOf(u"sales"), std::nullopt);
  // A positional id is the table name, a colon and the position, so it changes if the position
  // does.
  EXPECT_EQ(positionalLocalId("receipt", 5), "receipt:5");
}

TEST(ReferenceKey, CollectionAndSha256OfTheUtf8GlobalId) {
  EXPECT_EQ(referenceKey(u"preferences", "shop"),
            "preferences:8d9001d32c6a703d95921a77115050f33dd823d3f1730bd35215dcbecad6dc20");
  // The two characters are six bytes in UTF-8; hashing the UTF-16 form would give another digest.
  EXPECT_EQ(referenceKey(u"parties", QString::fromUtf8("日本")),
            "parties:cf2abf0c5be326cb922a70f8163f91079c4d9aa8655c60ead89ad545c9de2e92");
}

TEST(ReferenceKey, RecognisesOnlyLowercaseKeysOfWireCollections) {
  const QString digest = "8d9001d32c6a703d95921a77115050f33dd823d3f1730bd35215dcbecad6dc20";
  const struct {
    QString key;
    bool valid;
  } cases[] = {{"preferences:" + digest, true},         {"preferences:" + digest.toUpper(), false},
               {"suppliers:" + digest, false},          {"preferences:" + digest.left(63), false},
               {"preferences:" + digest + ":x", false}, {digest, false}};
  // Each false case breaks one condition: upper-case hex, a local name in place of the wire name,
  // 63 digits instead of 64, trailing text, and no collection at all.
  for (const auto& c : cases) EXPECT_EQ(isReferenceKey(c.key), c.valid) << c.key.toStdString();
}

TEST(UuidV5, MatchesKnownVectors) {
  const struct {
    QString ns;
    QString name;
    QString uuid;
  } cases[] = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {"6ba7b811-9dad-11d1-80b4-00c04fd430c8", "http://www.example.com/a/b", "b119db32-6032-51a6-b456-c7f9dda9612c"},
      // An upper-case namespace is the same namespace.
      {"3F2A9C4E-1B7D-4E8A-9C0B-5D6E7F8A9B0C", "receipts:receipt:3", "9700abef-95f0-5b93-a221-2e49a590916a"},
      {"3f2a9c4e-1b7d-4e8a-9c0b-5d6e7f8a9b0c", "sale.confirm:key-1", "da1b6659-85d9-565e-ae03-b9e80f114d46"},
      {"3f2a9c4e-1b7d-4e8a-9c0b-5d6e7f8a9b0c", QString::fromUtf8("ñandú:€"), "73336f47-5a2e-5303-a14c-98660f650760"},
  };
  // The third name has the form collection, colon, local id, which is also what FakeReplica::add
  // hashes. The last one has characters outside ASCII, so it fixes the encoding of the name as
  // well.
  for (const auto& c : cases) EXPECT_EQ(uuidV5(c.ns, c.name), c.uuid) << c.name.toStdString();
  EXPECT_THROW(uuidV5(u"not-a-uuid", "x"), ArgumentError);
}

TEST(Uuid, RecognisesEightFourFourFourTwelveHexDigits) {
  EXPECT_TRUE(isUuid(u"3F2A9C4E-1b7d-4e8a-9c0b-5d6e7f8a9b0c"));
  // This text also has 36 characters, because a digit at the end makes up for the missing dash, so
  // a length check alone would accept it.
  EXPECT_FALSE(isUuid(u"3f2a9c4e1b7d-4e8a-9c0b-5d6e7f8a9b0c0"));
  EXPECT_FALSE(isUuid(u"3f2a9c4g-1b7d-4e8a-9c0b-5d6e7f8a9b0c"));
  EXPECT_FALSE(isUuid(u"{3f2a9c4e-1b7d-4e8a-9c0b-5d6e7f8a9b0}"));
}

TEST(DerivedCustomerId, OnlyTheExactEncodingOfATidyNameIsDerived) {
  const struct {
    QString id;
    bool derived;
  } cases[] = {
      {"legacy-customer:UmFtIEJhaGFkdXI=", true},  // "Ram Bahadur"
      {"legacy-customer:UsSBbT8-", true},          // URL-safe alphabet
      {"legacy-customer:UmFtIEJhaGFkdXI", false},  // padding missing
      {"legacy-customer:IFJhbQ==", false},         // leading space
      {"legacy-customer:UmFtICBC", false},         // repeated space
      {"legacy-customer:__4=", false},             // not UTF-8
      {"legacy-customer:", false},                 // empty name
      {"legacy-customer:!!!!", false},             // not Base64
      {"customer:UmFtIEJhaGFkdXI=", false},
      {"legacy-customer:" + QString(500, 'Q') + "QQ==", false},  // over 512 characters
  };
  // The id must be the one encoding the name would give, so each name has a single id: padding is
  // required, and untidy spaces are refused although they decode. The last case has 16 + 500 + 4 =
  // 520 characters, over the limit of 512.
  for (const auto& c : cases) EXPECT_EQ(isCanonicalDerivedCustomerId(c.id), c.derived) << c.id.toStdString();
  EXPECT_TRUE(isDerivedCustomerIdOf("legacy-customer:UmFtIEJhaGFkdXI=", "Ram Bahadur"));
  // The whole name must match; the start of it is not enough.
  EXPECT_FALSE(isDerivedCustomerIdOf("legacy-customer:UmFtIEJhaGFkdXI=", "Ram"));
}

TEST(DerivedCustomerId, ASaleNamesItsDerivedCustomerOnlyWhenIdAndNameAgree) {
  const struct {
    Json sale;
    std::optional<QString> customerId;
  } cases[] = {
      {{{"customer", "Ram"}, {"customerId", "legacy-customer:UmFt"}}, QString("legacy-customer:UmFt")},
      {{{"customer", "Sita"}, {"customerId", "legacy-customer:UmFt"}}, std::nullopt},
      {{{"customer", nullptr}, {"customerId", "legacy-customer:UmFt"}}, std::nullopt},
      {{{"customer", "Ram"}, {"customerId", nullptr}}, std::nullopt},
      {{{"customer", "Ram"}, {"customerId", "0b7c6e1e-0000-5000-8000-000000000000"}}, std::nullopt},
  };
  // UmFt is the Base64 of Ram, so only the first sale agrees with itself. A null name, a null id
  // or an ordinary UUID gives no value rather than an exception.
  for (const auto& c : cases) EXPECT_EQ(derivedSaleCustomerId(c.sale), c.customerId) << c.sale.dump();
}

}  // namespace identities_test
}  // namespace carvelo::wire
