/*
 * Checks that EnterKey turns Enter on a focused button into one click and leaves the key alone
 * elsewhere. Surface builds a window with one control of each kind, installs EnterKey and moves
 * the focus; pressEnter then sends the key to whichever widget holds it, and signal spies count
 * the results. The same set of controls serves as a plain page and as a dialog, where the default
 * button comes into play.
 */
#include "ui/design_system/enter_key.h"

#include "design_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace carvelo;

namespace enter_key_test {

// Enter pressed on whatever has the focus, as the keyboard delivers it.
void pressEnter(Qt::Key key = Qt::Key_Return, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
  QWidget* target = QApplication::focusWidget();
  // A failed assertion leaves only this helper; the calling test goes on with the failure
  // recorded.
  ASSERT_NE(target, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), repeat);
  QApplication::sendEvent(target, &release);
}

// A window of its own kind (a plain page or a dialog) with one control of
// each kind Enter meets.
template <typename Window>
class Surface {
 public:
  Surface() {
    EnterKey::install();
    auto* layout = new QVBoxLayout(&window);
    field = new QLineEdit;
    combo = new QComboBox;
    combo->addItems({QStringLiteral("Daily"), QStringLiteral("Monthly")});
    check = new QCheckBox(QStringLiteral("Paid"));
    push = new QPushButton(QStringLiteral("Add item"));
    tool = new QToolButton;
    tool->setText(QStringLiteral("More"));
    tool->setFocusPolicy(Qt::StrongFocus);
    // Adding the controls to the layout makes the window their parent, so they are deleted with it
    // and the pointers stay good as long as the Surface lives.
    for (QWidget* w : std::initializer_list<QWidget*>{field, combo, check, push, tool}) layout->addWidget(w);
    window.show();
    window.activateWindow();
  }

  bool focus(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    // A widget reports focus only in an active window, so this waits for activation first. False
    // lets the caller skip instead of failing on a platform that never activates windows.
    return QTest::qWaitForWindowActive(&window) && widget->hasFocus();
  }

  // The application comes before the first widget.
  bool applicationReady = (carvelo::testing::ensureApplication(), true);
  // Must stay declared after applicationReady: members are built in this order, and a QWidget made
  // without a QApplication aborts the program.
  Window window;
  QLineEdit* field;
  QComboBox* combo;
  QCheckBox* check;
  QPushButton* push;
  QToolButton* tool;
};

TEST(EnterKey, ClicksTheFocusedPushOrToolButtonOnceWithEitherEnterKey) {
  Surface<QWidget> page;
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{page.push, page.tool}) {
    SCOPED_TRACE(button->metaObject()->className());
    if (!page.focus(button)) GTEST_SKIP() << "this platform gives no focus offscreen";
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    pressEnter(Qt::Key_Return);
    // Enter on the number pad carries KeypadModifier, which must not count as a modifier like
    // Ctrl.
    pressEnter(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks.count(), 2);
    pressEnter(Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(clicks.count(), 2) << "a held key clicks only once";
    pressEnter(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 2) << "Ctrl+Enter is left to shortcuts";
    // Clicked, the button keeps its old behaviour.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 3);
  }
}

TEST(EnterKey, LeavesEnterToFieldsAndListsAndTheDialogsDefaultButton) {
  Surface<QDialog> dialog;
  auto* ok = new QPushButton(QStringLiteral("OK"));
  // OK is connected to nothing but the spy, so its click leaves the dialog open for the next
  // control in the loop.
  ok->setDefault(true);
  dialog.window.layout()->addWidget(ok);
  QSignalSpy defaults(ok, &QPushButton::clicked);
  QSignalSpy others(dialog.push, &QPushButton::clicked);
  QSignalSpy returns(dialog.field, &QLineEdit::returnPressed);
  for (QWidget* control : std::initializer_list<QWidget*>{dialog.field, dialog.combo, dialog.check}) {
    SCOPED_TRACE(control->metaObject()->className());
    if (!dialog.focus(control)) GTEST_SKIP() << "this platform gives no focus offscreen";
    const auto before = defaults.count();
    pressEnter();
    EXPECT_EQ(defaults.count(), before + 1) << "the dialog's default button answers";
  }
  EXPECT_EQ(returns.count(), 1) << "the field hears its Enter first";
  EXPECT_EQ(others.count(), 0) << "a button without the focus stays as it is";

  // Focus has worked for three controls by now, so a refusal here is a failure and no reason to
  // skip.
  ASSERT_TRUE(dialog.focus(dialog.push));
  pressEnter();
  // Exactly one also rules out that the dialog clicks the button a second time for the same key.
  // The default button keeps its 3 clicks, one from each control in the loop.
  EXPECT_EQ(others.count(), 1);
  EXPECT_EQ(defaults.count(), 3) << "the focused button answers instead of the default one";
}

}  // namespace enter_key_test
