/*
 * Exercises the controller behind the party form without a widget, against a scripted ledger
 * session that records the commands it is given. The fixture builds the session over the demo
 * snapshot, wraps it in an app scope, and opens editors on that scope with a canned answer to the
 * discard question. A test sets fields, calls save() or cancel(), and waits for the controller to
 * come to rest. It then compares three views of the outcome: what the editor answers, which
 * command was sent, and what the session now stores.
 */
#include "features/shared/party_editor_controller.h"

#include "core/queries/ledger_view.h"
#include "features/ledger/scripted_ledger_session.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QRegularExpression>

#include <stdexcept>
#include <variant>

namespace carvelo {
namespace party_editor_controller_test {

using testing::waitUntil;

// Gives a future that is already finished, as if the user had answered at once. finish() has to
// come before the promise goes out of scope, because destroying an unfinished QPromise cancels its
// future.
QFuture<bool> answered(bool yes) {
  QPromise<bool> promise;
  promise.start();
  promise.addResult(yes);
  promise.finish();
  return promise.future();
}

// Anchoring makes the pattern cover the whole text, so an identifier with anything before or after
// the expected form does not match.
bool matches(const QString& pattern, const QString& text) {
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// A random (version 4) UUID in lower case and without braces: the third group has to start with 4.
// The variant digit that opens the fourth group is not checked.
const QString kUuid = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}");

class PartyEditorControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    repository = std::make_shared<testing::ScriptedLedgerSession>(start);
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
  }

  // The discard handler captures the fixture, so an editor must not outlive the test. It reads
  // `discard` when the question is asked, not when the editor is opened, which lets a test change
  // the answer between two cancels.
  std::unique_ptr<PartyEditorController> open(PartyKind kind, std::optional<Party> original = std::nullopt) {
    auto editor = std::make_unique<PartyEditorController>(*scope, kind, start, std::move(original));
    editor->setConfirmDiscard([this] {
      ++questions;
      return answered(discard);
    });
    return editor;
  }

  // Only for saves that really start: isSaving() has to hold as soon as save() returns. A name
  // refused at the field never gets that far, so such a test calls save() itself.
  void saveAndWait(PartyEditorController& editor) {
    editor.save();
    EXPECT_TRUE(editor.isSaving());
    waitUntil([&] { return !editor.isSaving(); });
  }

  // Reads the session's present dashboard rather than `start`, which stays as it was before the
  // save. result() blocks until the load is done.
  std::optional<Party> stored(PartyKind kind, const QString& id) {
    return LedgerView(repository->loadDashboard().result()).party(kind, id);
  }

  // std::get throws when the command at this place is not a SaveParty, so a wrong kind of command
  // fails the test too.
  const SaveParty& sent(qsizetype at) const { return std::get<SaveParty>(repository->commands.at(at)); }

  // A customer the demo data lists by the name on its sales.
  Party pema() const { return *LedgerView(start).party(PartyKind::customer, legacyCustomerId("Pema Tulvar")); }

  SnapshotPtr start = builtInDemoSnapshot();
  // Shared with the scope, so a test can queue failures and read the sent commands while the
  // controller uses the same session.
  std::shared_ptr<testing::ScriptedLedgerSession> repository;
  std::unique_ptr<AppScope> scope;
  // How often the discard question was asked; 0 proves that a cancel went through, or was ignored,
  // without asking.
  int questions = 0;
  // The answer to the next discard question: true gives up the changes, false keeps the editor
  // open.
  bool discard = false;
};

// Passing an original party is what turns "Register" into "Edit"; the kind supplies the second
// word.
TEST_F(PartyEditorControllerTest, TitleNamesPurposeAndKind) {
  const Party supplier{
      QStringLiteral("supplier-1"), QStringLiteral("Himalaya Distribution"), {}, {}, PartyKind::supplier};
  EXPECT_EQ(open(PartyKind::customer)->title(), QStringLiteral("Register customer"));
  EXPECT_EQ(open(PartyKind::supplier)->title(), QStringLiteral("Register supplier"));
  EXPECT_EQ(open(PartyKind::customer, pema())->title(), QStringLiteral("Edit customer"));
  EXPECT_EQ(open(PartyKind::supplier, supplier)->title(), QStringLiteral("Edit supplier"));
}

TEST_F(PartyEditorControllerTest, NewPartySavesTrimmedUnderKindAndRandomIdentifier) {
  for (const PartyKind kind : {PartyKind::customer, PartyKind::supplier}) {
    SCOPED_TRACE(toName(kind).toStdString());
    auto editor = open(kind);
    EXPECT_TRUE(matches(toName(kind) + QLatin1Char('-') + kUuid, editor->partyId())) << editor->partyId().toStdString();
    // The operation key contains the party's identifier followed by a UUID. The identifier is
    // escaped so that it is matched as plain text inside the pattern.
    EXPECT_TRUE(
        matches(QStringLiteral("save-") + QRegularExpression::escape(editor->partyId()) + QLatin1Char('-') + kUuid,
                editor->operationKey()))
        << editor->operationKey().toStdString();
    // Blanks and line breaks around the text are dropped on saving while inner ones stay:
    // "\nLakeside, Pokhara\n" is stored as "Lakeside, Pokhara".
    editor->setName(QStringLiteral("  Asha ") + toName(kind) + QStringLiteral("  "));
    editor->setPhone(QStringLiteral(" 9800000000 "));
    editor->setAddress(QStringLiteral("\nLakeside, Pokhara\n"));
    saveAndWait(*editor);

    const Party expected{editor->partyId(), QStringLiteral("Asha ") + toName(kind), QStringLiteral("9800000000"),
                         QStringLiteral("Lakeside, Pokhara"), kind};
    EXPECT_TRUE(editor->isClosed());
    EXPECT_EQ(editor->result(), expected);
    // Both kinds save into the same session, so the command to look at is the last one: index 0
    // for the customer, 1 for the supplier.
    EXPECT_EQ(sent(repository->commands.size() - 1), (SaveParty{editor->operationKey(), expected}));
    EXPECT_EQ(stored(kind, editor->partyId()), expected);
  }
}

// Saves a new party as a hosted workspace stores it: under the id of the
// record the service confirmed, not the one the editor proposed.
class ServiceNamedParties : public testing::ScriptedLedgerSession {
 public:
  using ScriptedLedgerSession::ScriptedLedgerSession;

  // Commands other than SaveParty pass through untouched. A save is copied and only the party's id
  // is replaced, so the operation key stays the one the editor sent.
  QFuture<SnapshotPtr> executeLedger(const LedgerCommand& command) override {
    const auto* save = std::get_if<SaveParty>(&command);
    if (!save) return ScriptedLedgerSession::executeLedger(command);
    SaveParty stored = *save;
    stored.party.id = QStringLiteral("service-%1").arg(++named);
    return ScriptedLedgerSession::executeLedger(stored);
  }

  int named = 0;
};

// The screen that registered the party selects what the editor answers, so it
// must be the party as the workspace stored it.
TEST_F(PartyEditorControllerTest, ANewPartyIsAnsweredAsTheWorkspaceStoredIt) {
  for (const PartyKind kind : {PartyKind::customer, PartyKind::supplier}) {
    SCOPED_TRACE(toName(kind).toStdString());
    // A new session for each kind restarts the count, so both expect "service-1". The scope has to
    // be rebuilt with it, since open() takes the session from the scope; the previous editor is
    // already gone by then.
    repository = std::make_shared<ServiceNamedParties>(start);
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
    auto editor = open(kind);
    editor->setName(QStringLiteral("Asha Rimal"));
    saveAndWait(*editor);
    const Party expected{QStringLiteral("service-1"), QStringLiteral("Asha Rimal"), {}, {}, kind};
    // An editor that answered with its own partyId() would fail here, because the stored id
    // differs from the proposed one.
    EXPECT_EQ(editor->result(), expected) << editor->error().toStdString();
    EXPECT_EQ(stored(kind, expected.id), expected);
  }
}

// Identifier and key belong to one editor: they differ between two open forms but, as the retry
// test shows, stay the same within one.
TEST_F(PartyEditorControllerTest, TwoEditorsDrawDifferentKeysAndIdentifiers) {
  auto first = open(PartyKind::customer);
  auto second = open(PartyKind::customer);
  EXPECT_NE(first->partyId(), second->partyId());
  EXPECT_NE(first->operationKey(), second->operationKey());
}

TEST_F(PartyEditorControllerTest, RetryAfterFailureSendsSameKeyAndIdentifier) {
  // Makes the first save fail; the second finds no failure left and goes through.
  repository->failures.append(std::make_exception_ptr(std::runtime_error("disk full")));
  auto editor = open(PartyKind::customer);
  editor->setName(QStringLiteral("Asha Rimal"));
  saveAndWait(*editor);
  EXPECT_FALSE(editor->isClosed());
  // The message is a fixed sentence followed by the exception's own text, here "disk full".
  EXPECT_EQ(editor->error(), QStringLiteral("Not saved. Your data is unchanged; check storage and retry. disk full"));
  EXPECT_EQ(editor->name(), QStringLiteral("Asha Rimal"));

  saveAndWait(*editor);
  // The failed attempt is recorded as well, hence two commands. This is an ASSERT because sent(1)
  // would otherwise read past the end.
  ASSERT_EQ(repository->commands.size(), 2);
  EXPECT_EQ(sent(0), sent(1));
  EXPECT_EQ(sent(1).key, editor->operationKey());
  EXPECT_EQ(sent(1).party.id, editor->partyId());
  EXPECT_TRUE(editor->isClosed());
  EXPECT_EQ(editor->error(), QString());
}

TEST_F(PartyEditorControllerTest, EditingKeepsIdentifierAndTrims) {
  const Party original = pema();
  auto editor = open(PartyKind::customer, original);
  EXPECT_EQ(editor->partyId(), original.id);
  EXPECT_EQ(editor->name(), original.name);
  editor->setPhone(QStringLiteral("  01-4410000 "));
  saveAndWait(*editor);
  // The address is empty because the demo customer has none; only the phone was changed.
  const Party expected{original.id, original.name, QStringLiteral("01-4410000"), QString(), PartyKind::customer};
  EXPECT_EQ(editor->result(), expected);
  EXPECT_EQ(stored(PartyKind::customer, original.id), expected);
}

TEST_F(PartyEditorControllerTest, BlankNameIsRefusedAtTheFieldUntilItHolds) {
  auto editor = open(PartyKind::supplier);
  editor->setName(QStringLiteral("   "));
  EXPECT_EQ(editor->nameError(), QString()) << "no message while typing";
  // Three blanks trim to nothing, so save() refuses at once: no saving state and no command. The
  // message then stays until the name itself holds text.
  editor->save();
  EXPECT_FALSE(editor->isSaving());
  EXPECT_EQ(editor->nameError(), kPartyNameRequiredText);
  EXPECT_TRUE(repository->commands.isEmpty());
  editor->setPhone(QStringLiteral("1"));
  EXPECT_EQ(editor->nameError(), kPartyNameRequiredText) << "another field does not fix it";
  editor->setName(QStringLiteral("Valley Pharma"));
  EXPECT_EQ(editor->nameError(), QString());
}

TEST_F(PartyEditorControllerTest, InputsStopAtTheirLimits) {
  auto editor = open(PartyKind::customer);
  // Too long a text is cut, not rejected: 250 characters of name leave exactly kPartyNameLimit.
  editor->setName(QString(250, QLatin1Char('n')));
  editor->setPhone(QString(150, QLatin1Char('1')));
  editor->setAddress(QString(1200, QLatin1Char('a')));
  EXPECT_EQ(editor->name().size(), kPartyNameLimit);
  EXPECT_EQ(editor->phone().size(), kPartyPhoneLimit);
  EXPECT_EQ(editor->address().size(), kPartyAddressLimit);
}

TEST_F(PartyEditorControllerTest, DirtyComparesExactText) {
  const Party original = pema();
  // Each row gives the party the form was opened with, the final field texts, and whether that
  // counts as changed. The texts are compared untrimmed, so a single added blank is a change
  // although saving would drop it.
  const struct {
    const char* what;
    std::optional<Party> original;
    QString name, phone, address;
    bool dirty;
  } cases[] = {
      {"new, untouched", std::nullopt, {}, {}, {}, false},
      {"new, a blank in the address", std::nullopt, {}, {}, QStringLiteral(" "), true},
      {"edited, as opened", original, original.name, {}, {}, false},
      {"edited, a blank after the name", original, original.name + QLatin1Char(' '), {}, {}, true},
      {"edited, a phone", original, original.name, QStringLiteral("1"), {}, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    auto editor = open(PartyKind::customer, row.original);
    // Typing something else first shows that dirtiness compares with the opened values; a flag set
    // by the first edit would leave the untouched rows dirty.
    editor->setName(QStringLiteral("typed"));
    editor->setName(row.name);
    editor->setPhone(row.phone);
    editor->setAddress(row.address);
    EXPECT_EQ(editor->isDirty(), row.dirty);
  }
}

TEST_F(PartyEditorControllerTest, CancelAsksOnlyWhenDirty) {
  auto clean = open(PartyKind::customer);
  clean->setName(QStringLiteral("A"));
  clean->setName(QString());
  clean->cancel();
  EXPECT_TRUE(clean->isClosed());
  EXPECT_EQ(clean->result(), std::nullopt);
  EXPECT_EQ(questions, 0);

  auto dirty = open(PartyKind::customer);
  dirty->setAddress(QStringLiteral(" "));
  discard = false;
  dirty->cancel();
  // Waits for the question, then lets pending events run, so that an editor closing wrongly after
  // "keep" would be caught by the next check.
  waitUntil([&] { return questions == 1; });
  testing::settleEvents();
  EXPECT_FALSE(dirty->isClosed()) << "Keep editing";
  EXPECT_EQ(dirty->address(), QStringLiteral(" "));

  discard = true;
  dirty->cancel();
  waitUntil([&] { return dirty->isClosed(); });
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(dirty->result(), std::nullopt);
  EXPECT_TRUE(repository->commands.isEmpty());
}

TEST_F(PartyEditorControllerTest, WhileSavingNothingClosesOrSavesAgain) {
  auto editor = open(PartyKind::customer);
  editor->setName(QStringLiteral("Asha Rimal"));
  // If cancel() did ask during the save, this answer would let it close the editor, so the mistake
  // would show.
  discard = true;
  editor->save();
  ASSERT_TRUE(editor->isSaving());
  // Cancelling, saving again and typing are all ignored until the first save ends, which is why
  // one command with the first name remains.
  editor->cancel();
  editor->save();
  editor->setName(QStringLiteral("Other"));
  EXPECT_FALSE(editor->isClosed());
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(editor->name(), QStringLiteral("Asha Rimal"));
  waitUntil([&] { return editor->isClosed(); });
  EXPECT_EQ(repository->commands.size(), 1);
  ASSERT_TRUE(editor->result().has_value());
  EXPECT_EQ(editor->result()->name, QStringLiteral("Asha Rimal"));
}

TEST_F(PartyEditorControllerTest, NameOfAnotherCustomerInOtherCaseIsRefused) {
  auto editor = open(PartyKind::customer);
  editor->setName(QStringLiteral("PEMA tulvar"));
  // The clash is found after the save has started, so it is reported by error() and not by
  // nameError(). Letter case does not count: "PEMA tulvar" collides with "Pema Tulvar".
  saveAndWait(*editor);
  EXPECT_FALSE(editor->isClosed());
  EXPECT_EQ(editor->error(), QStringLiteral("A party with this name already exists."));
  EXPECT_EQ(editor->name(), QStringLiteral("PEMA tulvar"));
}

}  // namespace party_editor_controller_test
}  // namespace carvelo
