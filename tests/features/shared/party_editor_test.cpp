/*
 * Drives the party editor dialog through its real widgets with simulated keys and clicks, over a
 * session holding the demo data. showPartyEditor() opens the dialog beneath a host widget and
 * returns a future that carries the saved party, or nothing once the changes are discarded. The
 * tests find the dialog among the host's children, act on its fields and buttons, and wait on that
 * future for the outcome. The later tests place the host in a presentation marker to check the
 * dialog's position and what stays in view at phone and desktop sizes.
 */
#include "features/shared/party_editor.h"

#include "core/queries/ledger_view.h"
#include "features/ledger/ledger_test_support.h"
#include "features/shared/party_editor_controller.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/presentation.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace carvelo {
namespace party_editor_test {

using testing::settled;

class PartyEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = testing::sessionOver(start)});
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    window->show();
  }

  // Searches the window's whole child tree and gives null when no editor is open.
  PartyEditor* editor() const { return window->findChild<PartyEditor*>(); }
  // Needs an open editor, since it searches below it; gives null while no discard question is
  // showing.
  QDialog* question() const { return editor()->findChild<QDialog*>(QStringLiteral("discard-question")); }

  SnapshotPtr start = builtInDemoSnapshot();
  std::unique_ptr<AppScope> scope;
  // Declared after the scope so that it is destroyed first, taking any dialog still open with it
  // while the scope exists.
  std::unique_ptr<QWidget> window;
};

TEST_F(PartyEditorTest, SavingFreezesTheFormAndRefusesEscape) {
  QFuture<std::optional<Party>> outcome =
      showPartyEditor(window.get(), *scope, PartyKind::customer, start, std::nullopt);
  PartyEditor* dialog = editor();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Register customer"));
  EXPECT_EQ(dialog->nameField()->maxLength(), kPartyNameLimit);
  EXPECT_EQ(dialog->phoneField()->maxLength(), kPartyPhoneLimit);

  // The first click, with an empty name, is refused at the field and starts no save; typing a name
  // then has to clear the invalid mark.
  dialog->saveButton()->click();
  EXPECT_EQ(dialog->nameMessage()->text(), kPartyNameRequiredText);
  EXPECT_TRUE(dialog->nameField()->property("invalid").toBool());

  QTest::keyClicks(dialog->nameField(), QStringLiteral("Asha Rimal"));
  EXPECT_FALSE(dialog->nameField()->property("invalid").toBool());
  dialog->saveButton()->click();
  EXPECT_EQ(dialog->saveButton()->text(), QStringLiteral("Saving…"));
  // The casts give widgets of different classes one pointer type, which the braced list needs.
  for (QWidget* control :
       {static_cast<QWidget*>(dialog->nameField()), static_cast<QWidget*>(dialog->addressField()),
        static_cast<QWidget*>(dialog->cancelButton()), static_cast<QWidget*>(dialog->saveButton())}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_TRUE(dialog->progress()->isVisible());
  // Escape arrives as a key press and close() as a close event, so both ways out are tried while
  // the save is running.
  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());

  // Only now is the save allowed to finish; the future must still deliver the party after the
  // refused attempts to close.
  ASSERT_TRUE(settled(outcome).result().has_value());
  EXPECT_EQ(outcome.result()->name, QStringLiteral("Asha Rimal"));
}

TEST_F(PartyEditorTest, EscapeOnChangedContactAsksBeforeDiscarding) {
  const Party pema = *LedgerView(start).party(PartyKind::customer, legacyCustomerId("Pema Tulvar"));
  QFuture<std::optional<Party>> outcome = showPartyEditor(window.get(), *scope, PartyKind::customer, start, pema);
  PartyEditor* dialog = editor();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit customer"));
  // One blank is enough to count as a change, because the controller compares the exact text.
  QTest::keyClicks(dialog->phoneField(), QStringLiteral(" "));

  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_NE(question(), nullptr);
  EXPECT_EQ(question()->windowTitle(), kDiscardContactTitle);
  auto* keep = question()->findChild<QPushButton*>(QStringLiteral("discard-question-keep"));
  keep->click();
  // Lets the answer travel from the question to the controller before checking that the form and
  // its text are still there.
  testing::settleEvents();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->phoneField()->text(), QStringLiteral(" "));

  // The cancel button must lead to the same question as Escape. It is looked up anew, as the first
  // one has been answered.
  dialog->cancelButton()->click();
  auto* discard = question()->findChild<QPushButton*>(QStringLiteral("discard-question-confirm"));
  EXPECT_EQ(discard->text(), QStringLiteral("Discard changes"));
  discard->click();
  EXPECT_EQ(settled(outcome).result(), std::nullopt);
}

TEST_F(PartyEditorTest, PhonePresentationSpansTheWindow) {
  CarveloPresentation marker(true);
  auto* page = new QWidget;
  marker.setChild(page);
  marker.resize(420, 800);
  marker.show();
  // The returned future is dropped because this test looks only at geometry: the dialog is as wide
  // as the 420 pixel window and rests on its bottom edge.
  showPartyEditor(page, *scope, PartyKind::supplier, start, std::nullopt);
  auto* dialog = marker.findChild<PartyEditor*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->width(), 420);
  EXPECT_EQ(dialog->geometry().bottom(), marker.geometry().bottom());
  // Nothing was typed, so this closes without a question.
  dialog->cancelButton()->click();
}

// Whether `part` shows whole: inside its dialog and not cut by a scrolled
// area it sits in.
bool showsWhole(const QWidget* part) {
  if (!part->isVisible()) return false;
  const QRect inDialog(part->mapTo(part->window(), QPoint(0, 0)), part->size());
  // The visible region is clipped by the parents, so a part of a scrolled area yields a smaller
  // box: a field 40 pixels high with 10 scrolled away gives 30 and does not count as whole.
  return part->window()->rect().contains(inDialog) && part->visibleRegion().boundingRect() == part->rect();
}

TEST_F(PartyEditorTest, ARefusedSaveShowsItsSentenceWithEveryFieldInView) {
  // Two kinds, two window sizes and two refusals make eight cases, each with its own window and
  // dialog.
  for (const PartyKind kind : {PartyKind::customer, PartyKind::supplier}) {
    // Whether the editor rests on the bottom of a phone's window, and whether
    // the name is missing (refused at the field, among the scrolled fields)
    // or another party's (refused once the save ran, by the line above the buttons).
    for (const bool phone : {false, true}) {
      for (const bool missing : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << (kind == PartyKind::customer ? "customer" : "supplier")
                     << (phone ? " on a phone" : " on the desktop") << (missing ? ", no name" : ", a taken name"));
        CarveloPresentation marker(phone);
        auto* page = new QWidget;
        marker.setChild(page);
        marker.resize(phone ? 420 : 900, phone ? 800 : 700);
        marker.show();
        showPartyEditor(page, *scope, kind, start, std::nullopt);
        auto* dialog = marker.findChild<PartyEditor*>();
        ASSERT_NE(dialog, nullptr);
        // Lets the layout settle at its first size, so that what follows is measured from a
        // finished form.
        testing::settleEvents();
        // Takes the name of an existing party of the same kind in capitals, which is still refused
        // because case is ignored.
        if (!missing) QTest::keyClicks(dialog->nameField(), LedgerView(start).parties(kind).front().name.toUpper());
        QTest::keyClicks(dialog->addressField(), QStringLiteral("Ward 4"));
        dialog->saveButton()->click();
        // With no name the save never starts and this returns at once; with a taken name it waits
        // for the refusal.
        testing::waitUntil([&] { return !dialog->controller().isSaving(); });
        // Showing the refusal changes the layout, so sizes and scrolling have to settle before
        // they are measured.
        testing::settleEvents();

        QWidget* refusal = missing ? static_cast<QWidget*>(dialog->nameMessage())
                                   : dialog->findChild<QLabel*>(QStringLiteral("party-error"));
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(missing ? dialog->nameMessage()->text() : dialog->controller().error(),
                  missing ? kPartyNameRequiredText : QStringLiteral("A party with this name already exists."));
        EXPECT_TRUE(showsWhole(refusal)) << "the refusal is in view as it appears";
        for (QWidget* part : {static_cast<QWidget*>(dialog->nameField()), static_cast<QWidget*>(dialog->addressField()),
                              static_cast<QWidget*>(dialog->saveButton())}) {
          EXPECT_TRUE(showsWhole(part)) << part->objectName().toStdString() << " stays in view beside it";
        }
        if (phone) {
          // Making room for the message must not lift the dialog off the bottom edge or push it
          // below.
          EXPECT_EQ(dialog->geometry().bottom(), marker.geometry().bottom()) << "still resting on the edge";
        }
      }
    }
  }
}

}  // namespace party_editor_test
}  // namespace carvelo
