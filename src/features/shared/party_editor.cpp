/*
 * Builds the form dialog for one party and keeps it in step with its controller. Typed text and
 * button clicks go to the controller, and its changed signal leads back to refresh(), which sets
 * the widgets from the controller's state. When the controller reports finished, the dialog
 * closes, accepted if there is a result. showPartyEditor() wraps this in a future that it returns
 * while the editor is still open.
 */
#include "features/shared/party_editor.h"

#include "features/shared/party_editor_controller.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/dialog_outcome.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/form_dialogs.h"
#include "ui/design_system/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace carvelo {

// The controller is created before the body runs, because the title and the initial field texts
// are read from it. As a child of the dialog it is destroyed along with it.
PartyEditor::PartyEditor(AppScope& scope, PartyKind kind, SnapshotPtr snapshot, std::optional<Party> original,
                         QWidget* parent)
    : QDialog(parent),
      controller_(new PartyEditorController(scope, kind, std::move(snapshot), std::move(original), this)) {
  setObjectName(QStringLiteral("party-editor"));
  setWindowTitle(controller_->title());

  auto* heading = new QLabel(controller_->title());
  applyTextStyle(heading, textStyle(TextRole::titleLarge));

  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  // The caption and the accessible name share one text, so a screen reader announces what is
  // printed above the field.
  const auto addField = [column](const QString& label, QWidget* field) {
    auto* caption = new QLabel(label);
    caption->setBuddy(field);
    field->setAccessibleName(label);
    column->addWidget(caption);
    column->addWidget(field);
  };

  name_ = new QLineEdit(controller_->name());
  name_->setObjectName(QStringLiteral("party-name"));
  // The field stops at the same limit at which the controller would cut the text.
  name_->setMaxLength(kPartyNameLimit);
  addField(QStringLiteral("Name *"), name_);
  nameMessage_ = new FieldMessage(name_);
  nameMessage_->setObjectName(QStringLiteral("party-name-message"));
  column->addWidget(nameMessage_);

  phone_ = new QLineEdit(controller_->phone());
  phone_->setObjectName(QStringLiteral("party-phone"));
  phone_->setMaxLength(kPartyPhoneLimit);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  addField(QStringLiteral("Phone (optional)"), phone_);

  address_ = new QPlainTextEdit(controller_->address());
  address_->setObjectName(QStringLiteral("party-address"));
  // Tab leaves the field instead of typing a tab character, so the form can be walked by keyboard.
  address_->setTabChangesFocus(true);
  // Room for three lines plus 16 pixels: a line spacing of 17 gives 3 * 17 + 16 = 67.
  address_->setFixedHeight(address_->fontMetrics().lineSpacing() * 3 + 16);
  addField(QStringLiteral("Address (optional)"), address_);
  // Room the dialog grew for a message that has gone stays below the fields.
  column->addStretch();

  // The outcome of a save stands beside the buttons, outside the scrolled
  // fields, so that it shows wherever they are scrolled.
  error_ = formErrorLine();
  error_->setObjectName(QStringLiteral("party-error"));
  progress_ = savingBar();
  progress_->setObjectName(QStringLiteral("party-progress"));

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Its fields take the focus, not the area around them.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(form);

  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setObjectName(QStringLiteral("party-cancel"));
  setButtonKind(cancel_, ButtonKind::text);
  save_ = new QPushButton(QStringLiteral("Save"));
  save_->setObjectName(QStringLiteral("party-save"));
  setButtonKind(save_, ButtonKind::filled);
  // Enter moves between the fields; a button answers it only when it has the focus.
  cancel_->setAutoDefault(false);
  save_->setAutoDefault(false);
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(cancel_);
  actions->addWidget(save_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(heading);
  layout->addWidget(scroll);
  layout->addWidget(error_);
  layout->addWidget(progress_);
  layout->addLayout(actions);

  // Connected after the fields were filled, so their initial text does not come back as an edit.
  connect(name_, &QLineEdit::textChanged, controller_, &PartyEditorController::setName);
  connect(phone_, &QLineEdit::textChanged, controller_, &PartyEditorController::setPhone);
  connect(address_, &QPlainTextEdit::textChanged, this, [this] {
    QString text = address_->toPlainText();
    // QPlainTextEdit has no maximum length, so the limit is kept here. Setting the shortened text
    // emits textChanged again, and that nested call passes it to the controller; hence the return.
    // With 1,050 characters the outer call cuts to 1,000 and the inner one delivers them. The cut
    // takes the end of the text, even when the paste was in the middle.
    if (text.size() > kPartyAddressLimit) {
      text.truncate(kPartyAddressLimit);
      address_->setPlainText(text);
      address_->moveCursor(QTextCursor::End);
      return;
    }
    controller_->setAddress(text);
  });
  connect(name_, &QLineEdit::returnPressed, phone_, [this] { phone_->setFocus(); });
  connect(phone_, &QLineEdit::returnPressed, address_, [this] { address_->setFocus(); });
  connect(save_, &QPushButton::clicked, controller_, &PartyEditorController::save);
  connect(cancel_, &QPushButton::clicked, controller_, &PartyEditorController::cancel);
  // Capturing the dialog is sound because the controller that keeps this callback is its child.
  controller_->setConfirmDiscard([this] {
    return askToDiscard(this, kDiscardContactTitle, kDiscardContactText, QStringLiteral("Discard changes"));
  });
  connect(controller_, &PartyEditorController::changed, this, &PartyEditor::refresh);
  // done() closes the dialog directly. Going through reject() would only ask the controller to
  // cancel again.
  connect(controller_, &PartyEditorController::finished, this,
          [this] { done(controller_->result() ? QDialog::Accepted : QDialog::Rejected); });
  setFocusProxy(name_);
  // Brings the widgets to their starting state; without it the error line and the progress bar
  // would wait for the first change.
  refresh();
}

// Does not close anything itself: the dialog stays open until the controller emits finished, so a
// save in progress or a declined question keeps it on screen.
void PartyEditor::reject() { controller_->cancel(); }

void PartyEditor::refresh() {
  const bool saving = controller_->isSaving();
  // The fields are locked during a save because the controller ignores input then, and typed text
  // would drift away from what it holds. The casts give the list one element type.
  for (QWidget* widget : {static_cast<QWidget*>(name_), static_cast<QWidget*>(phone_), static_cast<QWidget*>(address_),
                          static_cast<QWidget*>(cancel_), static_cast<QWidget*>(save_)}) {
    widget->setEnabled(!saving);
  }
  save_->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
  nameMessage_->setMessage(controller_->nameError());
  error_->setText(controller_->error());
  error_->setVisible(!controller_->error().isEmpty());
  progress_->setVisible(saving);
}

QFuture<std::optional<Party>> showPartyEditor(QWidget* context, AppScope& scope, PartyKind kind, SnapshotPtr snapshot,
                                              std::optional<Party> original) {
  auto* editor =
      new PartyEditor(scope, kind, std::move(snapshot), std::move(original), context ? context->window() : nullptr);
  // The editor deletes itself after closing, so the pointer must not be kept beyond that.
  editor->setAttribute(Qt::WA_DeleteOnClose);
  // An editor taken down with its window saved nothing more.
  const auto outcome = dialogOutcome<std::optional<Party>>(editor, std::nullopt);
  // Qt calls slots in the order of connection, so the constructor's slot has already closed the
  // dialog when this one runs. Deletion on close is deferred to the event loop, which is why the
  // result can still be read. Naming the editor as context drops the connection with it.
  QObject::connect(&editor->controller(), &PartyEditorController::finished, editor,
                   [settle = outcome.settle, editor] { settle(editor->controller().result()); });
  presentFormDialog(editor, context, 520);
  editor->nameField()->setFocus();
  return outcome.future;
}

}  // namespace carvelo
