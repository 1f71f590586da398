/*
 * Tests the form logic behind the clinic preferences: defaults, validation, saving, retrying,
 * cancelling and following new snapshots. Each test builds a starting snapshot with chosen
 * settings, opens a scope over a scripted repository and edits a controller directly. Results are
 * read in two places, the controller's own state and the settings or commands held by the
 * repository. A save finishes asynchronously, so tests wait for it before they compare.
 */
#include "features/settings/clinic_preferences_controller.h"

#include "features/ledger/scripted_ledger_session.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace clinic_preferences_controller_test {

namespace keys = preference_keys;
using testing::demoWithSettings;
using testing::waitUntil;

class ClinicPreferencesControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureWidgetApplication(); }

  // A scope whose repository starts from `snapshot`.
  std::unique_ptr<AppScope> scopeOver(SnapshotPtr snapshot,
                                      ApplicationEnvironment environment = ApplicationEnvironment()) {
    // Kept in the fixture so that tests can queue failures and read commands. A second call
    // replaces it, and the helpers below then look at the newer repository.
    repository = std::make_shared<testing::ScriptedLedgerSession>(std::move(snapshot));
    return std::make_unique<AppScope>(AppScopeOverrides{.environment = environment, .repository = repository});
  }

  // For drafts that pass validation: saving must have begun when save() returns, so a refused
  // draft would fail the first check.
  void saveAndWait(ClinicPreferencesController& form) {
    form.save();
    EXPECT_TRUE(form.isSaving());
    waitUntil([&] { return !form.isSaving(); });
  }

  // Asks the repository itself, so it shows what was stored and not what the form believes. Taking
  // the result waits for the load to finish.
  StringMap storedSettings() { return repository->loadDashboard().result()->ledger().settings(); }

  // Check the number of commands before calling this. A command of another kind makes std::get
  // throw.
  const QString& sentKey(qsizetype at) const { return std::get<SavePreferences>(repository->commands.at(at)).key; }

  std::shared_ptr<testing::ScriptedLedgerSession> repository;
};

TEST_F(ClinicPreferencesControllerTest, DefaultsByMode) {
  const SnapshotPtr empty = demoWithSettings({});
  const StringMap demo = ClinicPreferencesController::readPreferences(*empty, QStringLiteral("Sondrel Care Clinic"));
  EXPECT_EQ(demo.valueOr(keys::clinic), QStringLiteral("Sondrel Care Clinic"));
  EXPECT_EQ(demo.valueOr(keys::dashboardPeriod), QStringLiteral("monthly"));
  EXPECT_EQ(demo.size(), 7);

  // The same empty settings give different clinic names: local mode leaves the name blank, while
  // the default environment fills in the demo name.
  auto local =
      scopeOver(empty, ApplicationEnvironment(ApplicationMode::local, QStringLiteral("s"), QStringLiteral("a")));
  ClinicPreferencesController form(*local, empty);
  EXPECT_EQ(form.value(keys::clinic), QString());
  auto demoScope = scopeOver(empty);
  ClinicPreferencesController demoForm(*demoScope, empty);
  EXPECT_EQ(demoForm.value(keys::clinic), QStringLiteral("Sondrel Care Clinic"));
}

// Saving does not depend on there being changes, so a first save writes the defaults down as
// stored settings.
TEST_F(ClinicPreferencesControllerTest, SaveWithoutChangesSubmitsAllSevenValues) {
  const SnapshotPtr start = demoWithSettings({});
  auto scope = scopeOver(start);
  ClinicPreferencesController form(*scope, start);
  saveAndWait(form);
  EXPECT_EQ(form.message(), kPreferencesSavedText);
  const StringMap stored = storedSettings();
  for (const QString& key : clinicPreferenceKeys()) EXPECT_TRUE(stored.contains(key)) << key.toStdString();
  EXPECT_EQ(stored.valueOr(keys::dashboardPeriod), QStringLiteral("monthly"));
  // The fallback x tells a stored empty text from a missing key, which would give x.
  EXPECT_EQ(stored.valueOr(keys::invoiceLogo, QStringLiteral("x")), QString());
}

TEST_F(ClinicPreferencesControllerTest, BlankClinicIsRefusedAtTheFieldUntilItHolds) {
  const SnapshotPtr start = demoWithSettings({{keys::clinic, QStringLiteral("Old")}});
  auto scope = scopeOver(start);
  ClinicPreferencesController form(*scope, start);
  // Spaces count as blank. The error waits for a save attempt, and the refusal leaves both the
  // typed text and the last saved name as they were.
  form.setValue(keys::clinic, QStringLiteral("   "));
  EXPECT_EQ(form.fieldError(keys::clinic), QString()) << "no error while typing";
  form.save();
  EXPECT_FALSE(form.isSaving()) << "refused before anything is sent";
  EXPECT_EQ(form.fieldError(keys::clinic), kClinicNameRequiredText);
  EXPECT_EQ(form.message(), QString()) << "said at the field, not under the buttons";
  EXPECT_EQ(form.value(keys::clinic), QStringLiteral("   "));
  EXPECT_EQ(form.saved().valueOr(keys::clinic), QStringLiteral("Old"));
  EXPECT_TRUE(form.hasChanges());

  // Once shown, the error belongs to the clinic field and is cleared by a valid name, not by an
  // edit elsewhere.
  form.setValue(keys::address, QStringLiteral("Street"));
  EXPECT_EQ(form.fieldError(keys::clinic), kClinicNameRequiredText) << "another field does not fix it";
  form.setValue(keys::clinic, QStringLiteral("New"));
  EXPECT_EQ(form.fieldError(keys::clinic), QString()) << "gone once the name holds";
}

TEST_F(ClinicPreferencesControllerTest, SavesUntrimmedTextAndBecomesClean) {
  const SnapshotPtr start = demoWithSettings({});
  auto scope = scopeOver(start);
  ClinicPreferencesController form(*scope, start);
  // The outer spaces are part of the test: they are stored as typed, although a name of nothing
  // but spaces is refused. After the save the typed values become the saved ones, so no changes
  // remain.
  form.setValue(keys::clinic, QStringLiteral("  Lake Clinic  "));
  form.setValue(keys::dashboardPeriod, QStringLiteral("yearly"));
  EXPECT_TRUE(form.hasChanges());
  saveAndWait(form);
  EXPECT_FALSE(form.hasChanges());
  EXPECT_EQ(storedSettings().valueOr(keys::clinic), QStringLiteral("  Lake Clinic  "));
  EXPECT_EQ(storedSettings().valueOr(keys::dashboardPeriod), QStringLiteral("yearly"));
}

TEST_F(ClinicPreferencesControllerTest, SecondSaveBeforeTheReloadedSnapshotIsStoredToo) {
  const SnapshotPtr start = demoWithSettings({});
  auto scope = scopeOver(start);
  ClinicPreferencesController form(*scope, start);
  form.setValue(keys::clinic, QStringLiteral("Lake Clinic"));
  saveAndWait(form);
  EXPECT_EQ(form.message(), kPreferencesSavedText);
  // The form has not been given a new snapshot since the first save and still works from the
  // starting one. The second save must succeed all the same, under a key of its own.
  form.setValue(keys::clinic, QStringLiteral("Hill Clinic"));
  saveAndWait(form);
  EXPECT_EQ(form.message(), kPreferencesSavedText);
  EXPECT_FALSE(form.messageIsError());
  EXPECT_EQ(storedSettings().valueOr(keys::clinic), QStringLiteral("Hill Clinic"));
  ASSERT_EQ(repository->commands.size(), 2);
  EXPECT_NE(sentKey(0), sentKey(1));
  EXPECT_TRUE(sentKey(0).startsWith(QStringLiteral("preferences-"))) << sentKey(0).toStdString();
}

TEST_F(ClinicPreferencesControllerTest, RetryAfterFailureSendsTheSameKeyAndSuccessDrawsANewOne) {
  const SnapshotPtr start = demoWithSettings({});
  auto scope = scopeOver(start);
  ClinicPreferencesController form(*scope, start);
  ClinicPreferencesController other(*scope, start);
  // Two forms over one scope must not share a key, or the save of one could pass for a repeat of
  // the other.
  EXPECT_NE(form.operationKey(), other.operationKey());
  const QString key = form.operationKey();
  repository->failures.append(std::make_exception_ptr(std::runtime_error("disk full")));
  form.setValue(keys::pan, QStringLiteral("123"));
  saveAndWait(form);
  EXPECT_TRUE(form.messageIsError());
  EXPECT_EQ(form.operationKey(), key);
  // The queued failure is used up, so the same draft goes through now. Both attempts are recorded,
  // and the key changes after the success, not after the failure.
  saveAndWait(form);
  EXPECT_EQ(form.message(), kPreferencesSavedText);
  ASSERT_EQ(repository->commands.size(), 2);
  EXPECT_EQ(sentKey(0), key);
  EXPECT_EQ(sentKey(1), key);
  EXPECT_NE(form.operationKey(), key);
}

TEST_F(ClinicPreferencesControllerTest, CancelRestoresSavedValuesAndClearsMessage) {
  // The stored name is blank already, so saving is refused without an edit and the field error is
  // there for the cancel to clear. It goes even though the restored name is still blank.
  const SnapshotPtr start = demoWithSettings({{keys::clinic, QStringLiteral("   ")}});
  auto scope = scopeOver(start);
  ClinicPreferencesController form(*scope, start);
  form.save();
  EXPECT_FALSE(form.fieldError(keys::clinic).isEmpty());
  form.setValue(keys::dashboardPeriod, QStringLiteral("daily"));
  form.cancelChanges();
  // No period was stored, so cancelling returns to the default, monthly.
  EXPECT_EQ(form.value(keys::dashboardPeriod), QStringLiteral("monthly"));
  EXPECT_TRUE(form.message().isEmpty());
  EXPECT_TRUE(form.fieldError(keys::clinic).isEmpty());
  EXPECT_FALSE(form.hasChanges());
}

TEST_F(ClinicPreferencesControllerTest, FollowsNewSnapshotsOnlyWhileClean) {
  const SnapshotPtr start = demoWithSettings({{keys::clinic, QStringLiteral("A")}});
  auto scope = scopeOver(start);
  ClinicPreferencesController form(*scope, start);
  // With no unsaved edits the form takes over the new values and still counts as unchanged.
  form.setSnapshot(demoWithSettings({{keys::clinic, QStringLiteral("B")}}));
  EXPECT_EQ(form.value(keys::clinic), QStringLiteral("B"));
  EXPECT_FALSE(form.hasChanges());

  form.setValue(keys::address, QStringLiteral("Street"));
  const SnapshotPtr third = demoWithSettings({{keys::clinic, QStringLiteral("C")}});
  // The edited address makes the form keep its whole draft, so the clinic stays at B and does not
  // become C. The snapshot it holds moves on nevertheless.
  form.setSnapshot(third);
  EXPECT_EQ(form.value(keys::clinic), QStringLiteral("B"));
  EXPECT_EQ(form.value(keys::address), QStringLiteral("Street"));
  EXPECT_EQ(form.snapshot(), third);
}

TEST_F(ClinicPreferencesControllerTest, DraftGuardSeesChangesAndSaving) {
  const SnapshotPtr start = demoWithSettings({});
  auto scope = scopeOver(start);
  MedicineDraftGuard& guard = scope->medicineDraftGuardProvider();
  {
    ClinicPreferencesController form(*scope, start);
    EXPECT_FALSE(guard.hasChanges());
    form.setValue(keys::pan, QStringLiteral("123"));
    EXPECT_TRUE(guard.hasChanges());
    // The guard must report busy as soon as save() returns, before any event has run, so that
    // nobody can leave in between.
    form.save();
    EXPECT_TRUE(guard.isBusy());
    waitUntil([&] { return !form.isSaving(); });
    EXPECT_FALSE(guard.isBusy());
    // Makes the form dirty again after the save, so the last check shows that its destruction
    // releases the guard.
    form.setValue(keys::pan, QStringLiteral("456"));
  }
  EXPECT_FALSE(guard.hasChanges());
}

}  // namespace clinic_preferences_controller_test
}  // namespace carvelo
