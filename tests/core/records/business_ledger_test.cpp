#include "core/records/business_ledger.h"

#include "core/support/errors.h"

#include <gtest/gtest.h>

using namespace carvelo;

namespace business_ledger_test {

const DateTime kDay = DateTime::utc(2026, 11, 10);

BusinessLedger sampleLedger() {
  LedgerData data;
  data.parties = {{"c1", "Asha", "9800000000", "Kathmandu", PartyKind::customer},
                  {"s1", "Himal Pharma", "", "", PartyKind::supplier}};
  data.payments = {{"op:0", "sale-1", "c1", 500, kDay, PartyKind::customer},
                   {"op2:0", "purchase-1", std::nullopt, 700, kDay, PartyKind::supplier}};
  data.returns = {
      {"ret", "sale-1/line-1", "m1", "b1", "sale-1", "Damaged", PartyKind::customer, 2, 300, 100, true, kDay}};
  data.reversals = {{"rev", "Typo", 0, 1200, kDay}};
  data.saleCustomers = {{"sale-1", "c1"}};
  data.expenseLabels = {{"0", QString::fromUtf8("Rent \u00b7 December")}};
  data.settings = {{"clinic", "Care Clinic"}, {"address", "Lalitpur"}};
  data.reminderStatuses = {{"sale-1", "Contacted"}};
  data.commands = {{"zeta", "[\"reminder\"]"}, {"alpha", "x"}, {"sale-cash:sale-1", "0"}};
  return BusinessLedger(data);
}

QString readFailure(const Json& json) {
  try {
    BusinessLedger::fromJson(json);
  } catch (const FormatError& error) {
    return error.message();
  } catch (const TypeError&) {
    return QStringLiteral("type");
  }
  return QStringLiteral("accepted");
}

// The signature and IHDR header of a PNG; nothing after them is checked.
QString pngOfSize(quint32 width, quint32 height, int extraBytes = 16) {
  QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
  for (quint32 value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>((value >> shift) & 0xff));
  }
  bytes.append(QByteArray(extraBytes, '\0'));
  return QString::fromLatin1(bytes.toBase64());
}

TEST(BusinessLedger, JsonRoundTripKeepsRecordsAndMapOrder) {
  const BusinessLedger ledger = sampleLedger();
  const Json json = ledger.toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"parties", "payments", "returns", "reversals", "saleCustomers",
                                            "expenseLabels", "settings", "reminderStatuses", "commands"}));
  const BusinessLedger read = BusinessLedger::fromJson(Json::parse(json.dump()));
  EXPECT_EQ(read.parties(), ledger.parties());
  EXPECT_EQ(read.payments(), ledger.payments());
  EXPECT_EQ(read.returns(), ledger.returns());
  EXPECT_EQ(read.reversals(), ledger.reversals());
  EXPECT_EQ(read.commands().entries(), ledger.commands().entries());
  EXPECT_EQ(read.expenseLabels(), ledger.expenseLabels());
  EXPECT_EQ(read.toJson(), json);
}

TEST(BusinessLedger, RecordJsonMembersInOrder) {
  const BusinessLedger ledger = sampleLedger();
  EXPECT_EQ(ledger.parties()[0].toJson().dump(),
            R"({"id":"c1","name":"Asha","kind":"customer","phone":"9800000000","address":"Kathmandu"})");
  EXPECT_EQ(ledger.payments()[1].toJson().dump(),
            R"({"id":"op2:0","partyId":null,"invoiceId":"purchase-1","amountMinor":700,)"
            R"("date":"2026-11-10T00:00:00.000Z","kind":"supplier"})");
  EXPECT_EQ(ledger.returns()[0].toJson().dump(),
            R"({"id":"ret","lineId":"sale-1/line-1","medicineId":"m1","batchId":"b1","invoiceId":"sale-1",)"
            R"("kind":"customer","quantity":2,"amountMinor":300,"cashMinor":100,)"
            R"("date":"2026-11-10T00:00:00.000Z","restocked":true,"reason":"Damaged"})");
  EXPECT_EQ(ledger.reversals()[0].toJson().dump(),
            R"({"id":"rev","expenseIndex":0,"amountMinor":1200,"date":"2026-11-10T00:00:00.000Z","reason":"Typo"})");
}

TEST(BusinessLedger, ReaderRefusesBadIdentifiersAmountsAndTypes) {
  const Json base = sampleLedger().toJson();
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    const char* expected;
  };
  const Case cases[] = {
      {"duplicate party", [](Json& j) { j["parties"][1]["id"] = "c1"; }, "Duplicate or blank ledger identifiers."},
      {"blank party", [](Json& j) { j["parties"][1]["id"] = "  "; }, "Duplicate or blank ledger identifiers."},
      {"duplicate reversal", [](Json& j) { j["reversals"].push_back(j["reversals"][0]); },
       "Duplicate or blank ledger identifiers."},
      {"shared across lists", [](Json& j) { j["payments"][0]["id"] = "c1"; }, "accepted"},
      {"zero payment", [](Json& j) { j["payments"][0]["amountMinor"] = 0; }, "Invalid ledger amounts."},
      {"cash above amount", [](Json& j) { j["returns"][0]["cashMinor"] = 301; }, "Invalid ledger amounts."},
      {"zero quantity", [](Json& j) { j["returns"][0]["quantity"] = 0; }, "Invalid ledger amounts."},
      {"zero-value return",
       [](Json& j) {
         j["returns"][0]["amountMinor"] = 0;
         j["returns"][0]["cashMinor"] = 0;
       },
       "accepted"},
      {"missing member", [](Json& j) { j["parties"][0].erase("phone"); }, "type"},
      {"unknown kind", [](Json& j) { j["parties"][0]["kind"] = "vendor"; }, "type"},
      {"double amount", [](Json& j) { j["payments"][0]["amountMinor"] = 5.0; }, "type"},
      {"non-string map value", [](Json& j) { j["settings"]["clinic"] = 1; }, "type"},
      {"missing map", [](Json& j) { j.erase("commands"); }, "type"},
      {"party not an object", [](Json& j) { j["parties"][0] = "c1"; }, "type"},
      {"restocked as number", [](Json& j) { j["returns"][0]["restocked"] = 1; }, "type"},
  };
  for (const Case& c : cases) {
    Json json = base;
    c.edit(json);
    EXPECT_EQ(readFailure(json), c.expected) << c.name;
  }
}

TEST(BusinessLedger, CopyWithReplacesOnlyGivenParts) {
  const BusinessLedger ledger = sampleLedger();
  StringMap settings = ledger.settings();
  settings.insert("pan", "123");
  const BusinessLedger changed = ledger.copyWith({.settings = settings});
  EXPECT_EQ(changed.settings().size(), 3);
  EXPECT_EQ(ledger.settings().size(), 2);
  EXPECT_EQ(changed.parties(), ledger.parties());
  EXPECT_EQ(changed.commands(), ledger.commands());
}

TEST(BusinessLedger, LegacyCustomerIdIsUrlSafePaddedBase64) {
  EXPECT_EQ(legacyCustomerId(""), "legacy-customer:");
  EXPECT_EQ(legacyCustomerId("Walk-in"), "legacy-customer:V2Fsay1pbg==");
  // "??>" encodes to "Pz8-" in the URL-safe alphabet.
  EXPECT_EQ(legacyCustomerId("?"
                             "?>"),
            "legacy-customer:Pz8-");
  EXPECT_EQ(legacyCustomerId(QString::fromUtf8("राम")), "legacy-customer:4KSw4KS-4KSu");
}

TEST(BusinessLedger, InvoiceLogoDecodingLimits) {
  EXPECT_FALSE(decodeInvoiceLogo(std::nullopt));
  EXPECT_FALSE(decodeInvoiceLogo(QString()));
  EXPECT_FALSE(decodeInvoiceLogo(QStringLiteral("not base64!")));
  const auto logo = decodeInvoiceLogo(pngOfSize(512, 10));
  ASSERT_TRUE(logo);
  EXPECT_TRUE(logo->startsWith("\x89PNG"));
  EXPECT_FALSE(decodeInvoiceLogo(pngOfSize(513, 10)));
  EXPECT_FALSE(decodeInvoiceLogo(pngOfSize(10, 513)));

  // A JPEG-looking byte string of a fine size gives nothing.
  QByteArray jpeg(100, '\0');
  jpeg[0] = '\xff';
  jpeg[1] = '\xd8';
  EXPECT_FALSE(decodeInvoiceLogo(QString::fromLatin1(jpeg.toBase64())));

  // Too short after decoding.
  EXPECT_FALSE(decodeInvoiceLogo(QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n", 8).toBase64())));
}

TEST(BusinessLedger, InvoiceLogoByteAndTextLimits) {
  EXPECT_TRUE(decodeInvoiceLogo(pngOfSize(1, 1, 0)));  // exactly 24 bytes
  EXPECT_FALSE(decodeInvoiceLogo(pngOfSize(0, 1)));
  EXPECT_TRUE(decodeInvoiceLogo(pngOfSize(1, 1, 262144 - 24)));
  EXPECT_FALSE(decodeInvoiceLogo(pngOfSize(1, 1, 262144 - 23)));
  EXPECT_FALSE(decodeInvoiceLogo(QString(350001, QLatin1Char('A'))));
  EXPECT_FALSE(decodeInvoiceLogo(pngOfSize(1, 1) + QStringLiteral("\n")));
}

}  // namespace business_ledger_test
