/*
 * Drives the clinic preferences form through its own widgets and checks what reaches the
 * controller, the other widgets and the message labels. The fixture opens a session over one
 * settings snapshot and gives the same snapshot to the form, so the form starts without changes. A
 * test that needs other stored settings swaps the snapshot and runs the setup again; the read-only
 * test builds a second scope and form next to the fixture's.
 */
#include "features/settings/clinic_preferences_form.h"

#include "data/demo_repository.h"
#include "features/ledger/ledger_test_support.h"
#include "features/settings/clinic_preferences_controller.h"
#include "features/settings/invoice_logo_picker.h"
#include "features/settings/logo_file_dialog.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/field_message.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace carvelo {
namespace clinic_preferences_form_test {

namespace keys = preference_keys;

// Behaves like a file chooser that the user dismissed, so no test here opens a native dialog.
class NoLogoDialog : public LogoFileDialog {
 public:
  std::optional<QString> openLogoFile(QWidget*) override { return std::nullopt; }
};

// Members are destroyed in reverse order of declaration, so the form goes before the scope it was
// given by reference.
class ClinicPreferencesFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is constructed.
    testing::ensureWidgetApplication();
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = testing::sessionOver(start)});
    form = std::make_unique<ClinicPreferencesForm>(*scope, start, std::make_shared<NoLogoDialog>());
  }

  SnapshotPtr start = testing::demoWithSettings({});
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<ClinicPreferencesForm> form;
};

TEST_F(ClinicPreferencesFormTest, ShowsStoredValuesAndMonthlyPeriod) {
  auto* clinic = qobject_cast<QLineEdit*>(form->field(keys::clinic));
  ASSERT_NE(clinic, nullptr);
  EXPECT_EQ(clinic->text(), QStringLiteral("Sondrel Care Clinic"));
  EXPECT_EQ(form->periodChooser()->currentText(), QStringLiteral("Monthly"));
  EXPECT_EQ(form->periodChooser()->objectName(), QStringLiteral("default-period-monthly"));
}

// Separates loading from editing. A stored name of 250 characters is shown whole, an edit to 251
// is undone and an edit to 249 goes through.
TEST_F(ClinicPreferencesFormTest, TypingStopsAtTheLimitButStoredTextsStayWhole) {
  const QString longName(250, QLatin1Char('N'));
  const QString longAddress(1200, QLatin1Char('A'));
  // The form goes first because it was built on the scope. Calling SetUp() alone would replace the
  // scope while the old form still referred to it.
  form.reset();
  scope.reset();
  start = testing::demoWithSettings({{keys::clinic, longName}, {keys::address, longAddress}});
  SetUp();
  auto* clinic = qobject_cast<QLineEdit*>(form->field(keys::clinic));
  EXPECT_EQ(clinic->text(), longName) << "a stored name is never cut";
  EXPECT_EQ(form->controller().value(keys::address), longAddress);
  // Loading an overlong text must not count as an edit, or merely opening the form would report
  // changes.
  EXPECT_FALSE(form->controller().hasChanges());

  // In Qt, setText() emits textChanged but not textEdited, so a form listening only to the latter
  // would miss these edits.
  clinic->setText(longName + QLatin1Char('X'));
  EXPECT_EQ(clinic->text(), longName) << "typing past the limit is undone";
  clinic->setText(longName.left(249));
  EXPECT_EQ(form->controller().value(keys::clinic), longName.left(249)) << "shortening is allowed";

  auto* pan = qobject_cast<QLineEdit*>(form->field(keys::pan));
  // The 1000 accepted characters come first so that the refused 1001 have an earlier value to fall
  // back to.
  pan->setText(QString(1000, QLatin1Char('1')));
  pan->setText(QString(1001, QLatin1Char('1')));
  EXPECT_EQ(form->controller().value(keys::pan).size(), 1000);
}

TEST_F(ClinicPreferencesFormTest, TypingMarksChangesAndCancelShowsSavedPeriodAgain) {
  auto* footer = qobject_cast<QLineEdit*>(form->field(keys::invoiceFooter));
  footer->setText(QStringLiteral("Thank you"));
  EXPECT_TRUE(form->controller().hasChanges());
  form->periodChooser()->setCurrentIndex(0);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the test has
  // to emit it by hand.
  emit form->periodChooser()->activated(0);
  EXPECT_EQ(form->controller().value(keys::dashboardPeriod), QStringLiteral("daily"));
  // One cancel must restore both kinds of input: the period goes from daily back to Monthly and
  // the footer from "Thank you" back to empty.
  form->cancelButton()->click();
  EXPECT_EQ(form->periodChooser()->currentText(), QStringLiteral("Monthly"));
  EXPECT_EQ(footer->text(), QString());
  EXPECT_FALSE(form->controller().hasChanges());
}

// The save is still running when click() returns, which is why the disabled state can be read
// before the wait.
TEST_F(ClinicPreferencesFormTest, SavingDisablesEverythingUntilDone) {
  form->saveButton()->click();
  EXPECT_FALSE(form->saveButton()->isEnabled());
  EXPECT_FALSE(form->cancelButton()->isEnabled());
  EXPECT_FALSE(form->field(keys::address)->isEnabled());
  EXPECT_FALSE(form->periodChooser()->isEnabled());
  EXPECT_FALSE(form->logoPicker()->chooseButton()->isEnabled());
  testing::waitUntil([&] { return !form->controller().isSaving(); });
  EXPECT_TRUE(form->saveButton()->isEnabled());
  EXPECT_EQ(form->messageLabel()->text(), kPreferencesSavedText);
}

// A workspace opened only to be read.
class ReadOnlyRepository : public FakeDemoRepository {
 public:
  // The single difference from the demo repository; what the read-only test expects follows from
  // this answer.
  bool acceptsWrites() const override { return false; }
};

// The line edit is made read-only but stays enabled, so its text is still readable. The period box
// and the logo button are disabled instead, and save and cancel are hidden.
TEST_F(ClinicPreferencesFormTest, AReadOnlyWorkspaceShowsTheFormReadOnlyFromTheStart) {
  AppScope readOnly(AppScopeOverrides{.repository = std::make_shared<ReadOnlyRepository>()});
  ClinicPreferencesForm view(readOnly, start, std::make_shared<NoLogoDialog>());
  auto* clinic = qobject_cast<QLineEdit*>(view.field(keys::clinic));
  EXPECT_TRUE(clinic->isReadOnly());
  EXPECT_TRUE(clinic->isEnabled()) << "readable, not greyed out";
  EXPECT_FALSE(view.periodChooser()->isEnabled());
  EXPECT_FALSE(view.logoPicker()->chooseButton()->isEnabled());
  // The form is never shown, so isVisible() would be false for its children anyway. isHidden() is
  // true only for a widget that was hidden explicitly.
  EXPECT_TRUE(view.saveButton()->isHidden());
  EXPECT_TRUE(view.cancelButton()->isHidden());
  auto* notice = view.findChild<QLabel*>(QStringLiteral("clinic-preferences-read-only"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), kPreferencesReadOnlyText);

  // The fixture's own form serves as the counterpart: same snapshot, but a repository that accepts
  // writes.
  EXPECT_FALSE(qobject_cast<QLineEdit*>(form->field(keys::clinic))->isReadOnly()) << "a writable one is editable";
  EXPECT_FALSE(form->saveButton()->isHidden());
}

TEST_F(ClinicPreferencesFormTest, ABlankNameIsSaidUnderItsFieldInTheErrorStyleUntilFixed) {
  auto* clinic = qobject_cast<QLineEdit*>(form->field(keys::clinic));
  FieldMessage* message = form->fieldMessage(keys::clinic);
  ASSERT_NE(message, nullptr);
  clinic->clear();
  form->saveButton()->click();
  EXPECT_FALSE(message->isHidden());
  EXPECT_EQ(message->text(), kClinicNameRequiredText);
  EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor::fromRgba(colors::error));
  // An unset dynamic property also converts to false, so the check at the end of this test holds
  // whether the mark is reset or removed.
  EXPECT_TRUE(clinic->property("invalid").toBool());
  EXPECT_EQ(clinic->accessibleDescription(), kClinicNameRequiredText);
  // It stands right under its field.
  auto* layout = form->field(keys::clinic)->parentWidget()->layout();
  EXPECT_EQ(layout->indexOf(message), layout->indexOf(clinic) + 1);
  EXPECT_TRUE(form->messageLabel()->isHidden());

  // Typing a name is enough to clear the message and the mark; no second save is needed.
  clinic->setText(QStringLiteral("Lake Clinic"));
  EXPECT_TRUE(message->isHidden());
  EXPECT_FALSE(clinic->property("invalid").toBool());
}

}  // namespace clinic_preferences_form_test
}  // namespace carvelo
