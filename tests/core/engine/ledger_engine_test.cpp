/*
 * Checks the ledger engine through whole commands: a test builds a snapshot with LedgerWorld, then
 * either runs a command and inspects the snapshot that comes back, or asks refusalOf for the
 * message. Commands carry an operation key, and the engine records a fingerprint of the command
 * under it, which is how a repeat is told from a different command that reuses the key. The
 * refusal tables run their rows against untouched starting snapshots, so one row's result does not
 * reach the next. Messages are compared word for word, so rewording one in the engine means
 * changing it here too.
 */
#include "core/engine/ledger_engine.h"

#include <gtest/gtest.h>

#include "ledger_fixture.h"

using namespace carvelo;
using namespace carvelo::ledger_testing;

namespace ledger_engine_test {

// The smallest shop in which a reminder can be set: SetReminderStatus names a sale, and s1 is the
// only one here.
SnapshotPtr shopWithSale() {
  LedgerWorld world;
  world.sale("s1", "Asha", 1000, 1000);
  return world.build();
}

TEST(LedgerEngine, OperationIdentifierBounds) {
  const auto snapshot = shopWithSale();
  // Only the key varies and the rest of the command is valid, so a refusal can come from the
  // identifier rule alone.
  const auto reminder = [](const QString& key) { return SetReminderStatus{key, "s1", "Contacted"}; };
  EXPECT_EQ(refusalOf(snapshot, reminder(QString(200, 'k'))), "accepted");
  EXPECT_EQ(refusalOf(snapshot, reminder(QString(201, 'k'))), "Supply a stable operation identifier.");
  EXPECT_EQ(refusalOf(snapshot, reminder("  \t ")), "Supply a stable operation identifier.");
  // Length is counted before trimming: a blank plus 199 letters makes 200 and passes, while a
  // blank plus 200 letters makes 201 and is refused although trimming would leave 200.
  EXPECT_EQ(refusalOf(snapshot, reminder(" " + QString(199, 'k'))), "accepted");
  EXPECT_EQ(refusalOf(snapshot, reminder(" " + QString(200, 'k'))), "Supply a stable operation identifier.");
}

TEST(LedgerEngine, FingerprintsAreCompactJsonArrays) {
  struct Case {
    LedgerCommand command;
    const char* expected;
  };
  // Each array starts with a tag for the command type and leaves out the key "k". Element order is
  // not the struct's: ProcessReturn is given " damaged" third but it is written last. Text keeps
  // its outer blanks. A missing first id in RecordPayment is written as null to hold its place,
  // while a missing second id is simply left off the end. UTC times end in Z and wall-clock times
  // do not; 123000 microseconds become .123 and 1 microsecond becomes .000001.
  const Case cases[] = {
      {SetReminderStatus{"k", "s1", "Contacted"}, R"(["reminder","s1","Contacted"])"},
      {SavePreferences{"k", StringMap{{"pan", "1"}, {"clinic", "Care"}}},
       R"(["preferences",{"pan":"1","clinic":"Care"}])"},
      {ReverseOperatingExpense{"k", 2, " typo "}, R"(["reverse",2," typo "])"},
      {RecordOperatingExpense{"k", "Rent", "Dec", 5000, DateTime::utc(2026, 11, 9, 13, 45, 7, 123000)},
       R"(["expense","Rent","Dec",5000,"2026-11-09T13:45:07.123Z"])"},
      {RecordOperatingExpense{"k", "Rent", "Dec", 5000, DateTime::wallClock(2026, 11, 9, 0, 0, 0, 1)},
       R"(["expense","Rent","Dec",5000,"2026-11-09T00:00:00.000001"])"},
      {ProcessReturn{"k", "l1", " damaged", PartyKind::supplier, 2, true},
       R"(["return","l1","supplier",2,true," damaged"])"},
      {RecordPayment{"k", "c1", std::nullopt, PartyKind::customer, 150}, R"(["payment","c1","customer",150])"},
      {RecordPayment{"k", std::nullopt, "p1", PartyKind::supplier, 100}, R"(["payment",null,"supplier",100,"p1"])"},
      {SaveParty{"k", Party{" c1", "Asha ", "98", "", PartyKind::customer}},
       R"(["party",{"id":" c1","name":"Asha ","kind":"customer","phone":"98","address":""}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LedgerEngine::fingerprint(c.command), QString::fromUtf8(c.expected));
  }
  // Non-ASCII text stays as it is; quotes, backslashes and controls are escaped.
  EXPECT_EQ(LedgerEngine::fingerprint(SetReminderStatus{"k", QString::fromUtf8("राम \"x\"\\"), "a\nb\x01"}),
            QString::fromUtf8(R"(["reminder","राम \"x\"\\","a\nb\u0001"])"));
}

TEST(LedgerEngine, StoresFingerprintUnderTheKey) {
  const auto snapshot = shopWithSale();
  const SetReminderStatus command{"op-1", "s1", "Dismissed"};
  const auto next = run(snapshot, command);
  // The ledger holds exactly the text that fingerprint() returns, so a repeat can be recognised by
  // comparing text.
  EXPECT_EQ(next->ledger().commands().value("op-1"), LedgerEngine::fingerprint(command));
  EXPECT_EQ(next->referenceDate(), snapshot->referenceDate());
  // Running a command leaves the starting snapshot as it was; the record exists only in the
  // returned one.
  EXPECT_FALSE(snapshot->ledger().commands().contains("op-1"));
}

TEST(LedgerEngine, ReplayReturnsTheSameSnapshotBeforeAnyValidation) {
  const auto snapshot = shopWithSale();
  const SetReminderStatus command{"op-1", "s1", "Contacted"};
  const auto first = run(snapshot, command);
  EXPECT_EQ(run(first, command), first);

  // Even when the command would now be refused, the replay is recognised.
  LedgerWorld world;
  // This world has op-1 in its ledger but no sale s1. A first-time command for s1 would be refused
  // as an unknown reminder, so getting the snapshot back shows that the key is looked up before
  // the sale.
  world.data.ledger = first->ledger();
  const auto withoutSale = world.build();
  EXPECT_EQ(run(withoutSale, command), withoutSale);

  // A key is bound to the whole command. The same sale with another status is refused, and so is a
  // command of another type, even one that carries no preferences.
  EXPECT_EQ(refusalOf(first, SetReminderStatus{"op-1", "s1", "Dismissed"}),
            "Operation identifier was already used for different data.");
  EXPECT_EQ(refusalOf(first, SavePreferences{"op-1", {}}), "Operation identifier was already used for different data.");
}

TEST(LedgerEngine, RefusalStoresNothingSoACorrectedRetryMayUseTheKey) {
  const auto snapshot = shopWithSale();
  EXPECT_EQ(refusalOf(snapshot, SetReminderStatus{"op-1", "s1", "Later"}), "Unknown reminder or status.");
  // A refusal yields no new snapshot, so the caller still holds the one without op-1, and the
  // corrected data counts as the first use of that key.
  EXPECT_EQ(refusalOf(snapshot, SetReminderStatus{"op-1", "s1", "Contacted"}), "accepted");
}

TEST(LedgerEngine, ReminderStatus) {
  LedgerWorld world;
  world.sale("s1", "Asha", 1000, 1000);
  world.sale("s2", "Bina", 1000, 1000, on(2027, 1, 1));  // future sales may be marked too
  // Status x belongs to no sale in this world. It is there to show that setting other statuses
  // leaves unrelated entries alone.
  world.data.ledger =
      world.data.ledger.copyWith(LedgerChanges{.reminderStatuses = StringMap{{"s1", "Pending"}, {"x", "Dismissed"}}});
  const auto snapshot = world.build();

  // The second command runs on the result of the first, and each has its own key because one key
  // cannot serve two different commands. The status of s1 is overwritten and that of s2 is added.
  auto next = run(snapshot, SetReminderStatus{"a", "s2", "Dismissed"});
  next = run(next, SetReminderStatus{"b", "s1", "Contacted"});
  EXPECT_EQ(next->ledger().reminderStatuses(),
            (StringMap{{"s1", "Contacted"}, {"x", "Dismissed"}, {"s2", "Dismissed"}}));

  // One message covers two rules: the sale must exist, and the status must match exactly, so
  // lower-case "pending" is refused.
  EXPECT_EQ(refusalOf(snapshot, SetReminderStatus{"c", "nope", "Pending"}), "Unknown reminder or status.");
  EXPECT_EQ(refusalOf(snapshot, SetReminderStatus{"c", "s1", "pending"}), "Unknown reminder or status.");
}

TEST(LedgerEngine, PreferenceRefusals) {
  LedgerWorld world;
  // One world gives two starting points: build() is called before the clinic name is stored and
  // again afterwards.
  const auto empty = world.build();
  world.data.ledger = world.data.ledger.copyWith(LedgerChanges{.settings = StringMap{{"clinic", "Care"}}});
  const auto withClinic = world.build();

  // A logo the engine accepts: base64 text of 32 bytes, 24 from the hex strings and 8 zeros.
  const QString png = QString::fromLatin1((QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                                           QByteArray::fromHex("0000000100000001") + QByteArray(8, '\0'))
                                              .toBase64());
  struct Case {
    SnapshotPtr snapshot;
    StringMap values;
    const char* expected;
  };
  // Address text may have 2000 characters but not 2001. Saving only "pan" passes with no clinic
  // stored, so a save that does not mention the clinic name is not refused for lacking one. In the
  // row with "bogus", the bad period is the first entry of the map, yet the key rule answers: the
  // order of the rules decides, not the order of the entries.
  const Case cases[] = {
      {withClinic, {{"dashboardPeriod", "weekly"}}, "Invalid Dashboard period preference."},
      {withClinic, {{"dashboardPeriod", "yearly"}}, "accepted"},
      {withClinic, {{"phone", "1"}}, "Unknown preference or excessive text length."},
      {withClinic, {{"address", QString(2001, 'a')}}, "Unknown preference or excessive text length."},
      {withClinic, {{"address", QString(2000, 'a')}}, "accepted"},
      {withClinic, {{"invoiceLogo", QString(350001, 'A')}}, "Unknown preference or excessive text length."},
      {withClinic, {{"invoiceLogo", "not a logo"}}, "Choose a supported local clinic logo."},
      {withClinic, {{"invoiceLogo", png}}, "accepted"},
      {withClinic, {{"invoiceLogo", ""}}, "accepted"},
      {withClinic, {{"clinic", "   "}}, "Clinic name is required."},
      {empty, {{"pan", "123"}}, "accepted"},
      // The first failing rule decides: a bad key before a bad period.
      {withClinic, {{"dashboardPeriod", "weekly"}, {"bogus", ""}}, "Unknown preference or excessive text length."},
      {withClinic, {{"clinic", " "}, {"dashboardPeriod", "weekly"}}, "Clinic name is required."},
  };
  for (const auto& c : cases) {
    // The failure label reads the key of the first entry, so a row needs at least one preference.
    EXPECT_EQ(refusalOf(c.snapshot, SavePreferences{"p", c.values}), c.expected)
        << c.values.entries().first().first.toStdString();
  }
}

TEST(LedgerEngine, PreferencesMergeOverStoredSettingsUntrimmed) {
  LedgerWorld world;
  world.data.ledger = world.data.ledger.copyWith(
      LedgerChanges{.settings = StringMap{{"clinic", "Care"}, {"invoiceLogo", "old"}, {"pan", "1"}}});
  // Saving merges by key. The clinic keeps "Care", the empty logo overwrites "old" instead of
  // removing the entry, the address is added, and " 2 " keeps its blanks.
  const auto next = run(world.build(), SavePreferences{"p", {{"pan", " 2 "}, {"invoiceLogo", ""}, {"address", "Ktm"}}});
  EXPECT_EQ(next->ledger().settings(),
            (StringMap{{"clinic", "Care"}, {"invoiceLogo", ""}, {"pan", " 2 "}, {"address", "Ktm"}}));
}

TEST(LedgerEngine, OperatingExpenseRules) {
  LedgerWorld world;
  world.data.expenses = {Expense{on(2026, 1, 1), 100}};
  const auto snapshot = world.build();
  // Category and description default to valid text so that a row spells out only what it tests.
  // The rows can share key "e" because each starts from the same snapshot, where the key is
  // unused.
  const auto expense = [](std::int64_t amount, const DateTime& date, const QString& category = "Rent",
                          const QString& description = "Dec") {
    return RecordOperatingExpense{"e", category, description, amount, date};
  };
  const QString amountMessage = "Enter a category, description and positive amount within NPR 1,000,000.";
  const QString dateMessage = "Expense date cannot be in the future or before 1900.";
  struct Case {
    RecordOperatingExpense command;
    QString expected;
  };
  // Amounts are in minor units, 100 to the rupee, so 100000000 is NPR 1,000,000 and passes while
  // one more fails. Dates are compared by day: 23:59 on 2026-11-10 passes although it is later
  // than kToday, and 23:00 on the last day of 1899 fails.
  const Case cases[] = {
      {expense(100000000, kToday), "accepted"},
      {expense(100000001, kToday), amountMessage},
      {expense(0, kToday), amountMessage},
      {expense(1, kToday, " "), amountMessage},
      {expense(1, kToday, QString(101, 'c')), amountMessage},
      {expense(1, kToday, "Rent", QString(1001, 'd')), amountMessage},
      {expense(1, kToday, "Rent", "\n"), amountMessage},
      {expense(1, DateTime::wallClock(2026, 11, 10, 23, 59)), "accepted"},
      {expense(1, on(2026, 11, 11)), dateMessage},
      {expense(1, DateTime::wallClock(1899, 12, 31, 23, 0)), dateMessage},
      {expense(1, on(1900, 1, 1)), "accepted"},
      // The amount rule comes before the date rule.
      {expense(0, on(2030, 1, 1)), amountMessage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusalOf(snapshot, c.command), c.expected) << c.command.amountMinor;
  }

  // The stored expense keeps the day and drops 18:30. The label joins the trimmed category and
  // description and is filed under the expense's position in the list: one expense already sits at
  // 0, so the key is "1".
  const auto next = run(snapshot, expense(2500, DateTime::wallClock(2026, 11, 3, 18, 30), "  Rent ", " November "));
  EXPECT_EQ(next->expenses().size(), 2);
  EXPECT_EQ(next->expenses().at(1), (Expense{on(2026, 11, 3), 2500}));
  EXPECT_EQ(next->ledger().expenseLabels(), (StringMap{{"1", QString::fromUtf8("Rent \u00b7 November")}}));
}

TEST(LedgerEngine, ExpenseReversal) {
  LedgerWorld world;
  world.data.expenses = {Expense{on(2026, 1, 1), 100}, Expense{on(2026, 2, 1), 250}};
  const auto snapshot = world.build();
  const QString choose = "Choose an expense and supply a correction reason.";
  // Two expenses make 0 and 1 the valid positions, so -1 and 2 are both out of range. A blank
  // reason and one of 501 characters get the same message.
  EXPECT_EQ(refusalOf(snapshot, ReverseOperatingExpense{"r", -1, "typo"}), choose);
  EXPECT_EQ(refusalOf(snapshot, ReverseOperatingExpense{"r", 2, "typo"}), choose);
  EXPECT_EQ(refusalOf(snapshot, ReverseOperatingExpense{"r", 1, "  "}), choose);
  EXPECT_EQ(refusalOf(snapshot, ReverseOperatingExpense{"r", 1, QString(501, 'x')}), choose);

  const auto next = run(snapshot, ReverseOperatingExpense{"r", 1, " wrong amount "});
  ASSERT_EQ(next->ledger().reversals().size(), 1);
  // The reversal is a record of its own: operation key, trimmed reason, position, the amount taken
  // from the expense at that position (250) and the reference date. The expense stays in the list,
  // so the positions that labels and reversals refer to do not shift.
  EXPECT_EQ(next->ledger().reversals().first(), (ExpenseReversal{"r", "wrong amount", 1, 250, kToday}));
  EXPECT_EQ(next->expenses(), snapshot->expenses());
  // A new key is needed here, since "r" with other data would be refused as a reused identifier.
  // The refused r2 can then serve for expense 0.
  EXPECT_EQ(refusalOf(next, ReverseOperatingExpense{"r2", 1, "again"}), "This expense was already reversed.");
  EXPECT_EQ(refusalOf(next, ReverseOperatingExpense{"r2", 0, "other"}), "accepted");
}

TEST(LedgerEngine, SavePartyRefusals) {
  LedgerWorld world;
  // The three names come from different places: a sale's customer, the supplier list and the
  // ledger's parties. The cases below need the engine to look in all of them.
  world.sale("s1", "Walk In", 100, 100);
  world.supplier("sup-1", "Himal Pharma");
  world.party("c1", "Asha", PartyKind::customer);
  const auto snapshot = world.build();
  const auto save = [](const QString& id, const QString& name, PartyKind kind, const QString& phone = {},
                       const QString& address = {}) {
    return SaveParty{"p", Party{id, name, phone, address, kind}};
  };
  const QString lengths = "Enter a name (up to 200 characters) and valid contact lengths.";
  const QString taken = "A party with this name already exists.";
  const QString otherKind = "Party identifier belongs to a different kind.";
  struct Case {
    SaveParty command;
    QString expected;
  };
  // Names are compared without regard to case or outer blanks. A phone of 100 and an address of
  // 1000 characters are the longest accepted. Note that sup-1 has no party record, yet its
  // identifier still counts as a supplier's, so saving it as a customer is refused.
  const Case cases[] = {
      {save(" ", "Ram", PartyKind::customer), lengths},
      {save("c2", " ", PartyKind::customer), lengths},
      {save("c2", QString(201, 'n'), PartyKind::customer), lengths},
      {save("c2", " " + QString(199, 'n') + " ", PartyKind::customer), lengths},  // counted as typed
      {save("c2", "Ram", PartyKind::customer, QString(101, '9')), lengths},
      {save("c2", "Ram", PartyKind::customer, {}, QString(1001, 'a')), lengths},
      {save("c2", "Ram", PartyKind::customer, QString(100, '9'), QString(1000, 'a')), "accepted"},
      {save("c2", " walk in ", PartyKind::customer), taken},  // a sale's walk-in customer
      {save("c2", "ASHA", PartyKind::customer), taken},
      {save("c1", "ASHA", PartyKind::customer), "accepted"},  // its own name
      {save("s2", "himal pharma", PartyKind::supplier), taken},
      {save("s2", "Asha", PartyKind::supplier), "accepted"},  // names are unique per kind only
      {save("sup-1", "Other", PartyKind::customer), otherKind},
      {save("c1", "Other", PartyKind::supplier), otherKind},
  };
  for (const auto& c : cases) {
    // The label is cut to 20 characters because some rows use names of about 200.
    EXPECT_EQ(refusalOf(snapshot, c.command), c.expected) << c.command.party.name.left(20).toStdString();
  }
}

TEST(LedgerEngine, SavePartyStoresTrimmedAndMovesToTheEnd) {
  LedgerWorld world;
  world.supplier("sup-1", "Himal Pharma");
  world.supplier("sup-2", "Nepal Drugs");
  world.party("c1", "Asha", PartyKind::customer);
  // Supplier sup-1 is in both lists and last in neither, so a move to the end is visible in each.
  world.party("sup-1", "Himal Pharma", PartyKind::supplier);
  world.party("c2", "Bina", PartyKind::customer);
  const auto snapshot = world.build();

  const auto next = run(snapshot, SaveParty{"p", Party{"sup-1", " Himal Labs ", " 98 ", " Ktm ", PartyKind::supplier}});
  EXPECT_EQ(next->ledger().parties(), (QList<Party>{{"c1", "Asha", "", "", PartyKind::customer},
                                                    {"c2", "Bina", "", "", PartyKind::customer},
                                                    {"sup-1", "Himal Labs", "98", "Ktm", PartyKind::supplier}}));
  // Saving a supplier party also renames and moves its entry in the supplier list; both lists have
  // to change together.
  EXPECT_EQ(next->suppliers(), (QList<DemoSupplier>{{"sup-2", "Nepal Drugs"}, {"sup-1", "Himal Labs"}}));

  // A customer is added to the ledger's parties only, and the supplier list stays equal.
  const auto customer = run(snapshot, SaveParty{"q", Party{"c3", "Chandra", "", "", PartyKind::customer}});
  EXPECT_EQ(customer->suppliers(), snapshot->suppliers());
  EXPECT_EQ(customer->ledger().parties().last(), (Party{"c3", "Chandra", "", "", PartyKind::customer}));
}

}  // namespace ledger_engine_test
