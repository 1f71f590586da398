/*
 * Gives the codec tests a common way to compare two ways of reading or writing. One helper turns a
 * call into a text that says how it ended, another compares two snapshots list by list, and a
 * third builds a snapshot whose texts are hard to write as JSON. Together they let a test demand
 * that two paths accept the same input with equal data, or refuse it with the same words.
 */
#pragma once

#include "core/codec/demo_data_exceptions.h"
#include "core/codec/demo_snapshot_codec.h"
#include "core/support/errors.h"
#include "data/demo_repository.h"

#include <gtest/gtest.h>

#include <string>

namespace carvelo::codec_testing {

// "ok", or the failure's kind and message, so that two ways of reading can
// be compared for the very same outcome.
template <typename Call>
std::string outcome(Call call) {
  // The call's own result is dropped; a caller that needs it stores it through a captured
  // reference. C++ tries the handlers in order, so the general CarveloError stands last, where it
  // cannot take a more specific kind derived from it. An exception of another type passes through
  // to the test.
  try {
    call();
    return "ok";
  } catch (const InvalidDemoDataException& error) {
    return "invalid: " + error.message().toStdString();
  } catch (const IncompatibleDemoDataException& error) {
    // This text needs no prefix, since it already starts with the name of the exception.
    return error.what();
  } catch (const FormatError& error) {
    return "format: " + error.message().toStdString();
  } catch (const TypeError& error) {
    return "type: " + error.message().toStdString();
  } catch (const CarveloError& error) {
    return "error: " + error.message().toStdString();
  }
}

// The checks are not fatal, so one run reports every list that differs. A list that is added to
// the snapshot or the ledger is compared only once it has a line here.
inline void expectSameSnapshot(const DashboardSnapshot& a, const DashboardSnapshot& b) {
  EXPECT_EQ(a.referenceDate(), b.referenceDate());
  EXPECT_TRUE(a.suppliers() == b.suppliers());
  EXPECT_TRUE(a.medicines() == b.medicines());
  EXPECT_TRUE(a.batches() == b.batches());
  EXPECT_TRUE(a.sales() == b.sales());
  EXPECT_TRUE(a.receipts() == b.receipts());
  EXPECT_TRUE(a.purchases() == b.purchases());
  EXPECT_TRUE(a.expenses() == b.expenses());
  EXPECT_TRUE(a.saleLines() == b.saleLines());
  EXPECT_TRUE(a.purchaseLines() == b.purchaseLines());
  EXPECT_TRUE(a.stockMovements() == b.stockMovements());
  EXPECT_TRUE(a.openingBalances() == b.openingBalances());
  const BusinessLedger& x = a.ledger();
  const BusinessLedger& y = b.ledger();
  EXPECT_TRUE(x.parties() == y.parties());
  EXPECT_TRUE(x.payments() == y.payments());
  EXPECT_TRUE(x.returns() == y.returns());
  EXPECT_TRUE(x.reversals() == y.reversals());
  EXPECT_TRUE(x.saleCustomers() == y.saleCustomers());
  EXPECT_TRUE(x.expenseLabels() == y.expenseLabels());
  EXPECT_TRUE(x.settings() == y.settings());
  EXPECT_TRUE(x.reminderStatuses() == y.reminderStatuses());
  EXPECT_TRUE(x.commands() == y.commands());
}

// The demo shop with texts that need escapes or are not ASCII, and a ledger.
inline SnapshotPtr escapedTextsSnapshot() {
  const SnapshotPtr demo = builtInDemoSnapshot();
  PersistentList<Medicine> medicines = demo->medicines();
  // JSON requires escapes for characters below 0x20, and 0x1f is the last of them. 0x7f lies just
  // outside that rule, and a slash may stay as it is.
  medicines[0].notes = QStringLiteral("quote \" backslash \\ slash / \b\f\n\r\t") + QChar(0) + QChar(1) + QChar(0x1f) +
                       QChar(0x7f) + QStringLiteral(" end");
  medicines[1].generic = QString::fromUtf8("पारासिटामोल");
  // The emoji and the clef take two UTF-16 units in a QString but four bytes in UTF-8, so they
  // test the conversion both ways.
  medicines[2].notes = QString::fromUtf8("emoji 😀 clef 𝄞 accent é, line\u2028separator");
  medicines[3].manufacturer = QStringLiteral("  padded  ");
  PersistentList<Sale> sales = demo->sales();
  // Keys need escapes just as values do. The last value is a null QString, which Qt compares as
  // equal to an empty one.
  sales[1].invoiceDetails = StringMap{{QStringLiteral("clinic"), QStringLiteral("Care\nClinic")},
                                      {QString::fromUtf8("ключ"), QString::fromUtf8("значение 😀")},
                                      {QStringLiteral("tab\tkey"), QString()}};
  LedgerData ledger;
  ledger.parties.append(Party{QStringLiteral("customer:1"), QString::fromUtf8("Kesha \"K\" Lorvin ñ"),
                              QStringLiteral("+977 98"), QStringLiteral("Ward\t4"), PartyKind::customer});
  ledger.parties.append(
      Party{QStringLiteral("supplier:1"), QStringLiteral("Himalaya"), QString(), QString(), PartyKind::supplier});
  ledger.settings.insert(QStringLiteral("clinicName"), QString::fromUtf8("Care & Cure ☤"));
  ledger.commands.insert(QStringLiteral("op-1"), QStringLiteral("fingerprint\\1"));
  // Only texts and the ledger change; amounts, ids and stock stay as they were, so the snapshot
  // still passes the encoder's checks. Designated initializers must follow the order in which the
  // members are declared.
  return demo->copyWith({.sales = sales, .medicines = medicines, .ledger = BusinessLedger(ledger)});
}

}  // namespace carvelo::codec_testing
