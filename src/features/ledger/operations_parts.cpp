/*
 * Builds the small widget groups that the ledger views are put together from. The builders either
 * return new widgets without a parent or append to a column the caller passes, so a returned
 * widget belongs to the caller until a layout or parent takes it. Nothing is stored here between
 * calls: typed text goes straight to the controller setter named by the caller, and message lines
 * change through showMessage, which ties visibility to text.
 */
#include "features/ledger/operations_parts.h"

#include "features/ledger/operations_controller.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/info_hint.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/vel_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

CardColumn cardColumn(const QString& objectName) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* card = new VelCard(content, QMargins(20, 20, 20, 20));
  if (!objectName.isEmpty()) card->setObjectName(objectName);
  return {card, column};
}

QVBoxLayout* stackCards(QWidget* view, std::initializer_list<QWidget*> cards) {
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  for (QWidget* card : cards) {
    if (card) column->addWidget(card);
  }
  column->addStretch();
  return column;
}

QWidget* headingWithHint(const QString& title, const QString& hint) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new SectionHeading(title), 1);
  line->addWidget(new InfoHint(hint), 0, Qt::AlignVCenter);
  return row;
}

QLabel* messageLine(const QString& objectName) {
  QLabel* line = paragraphLabel(QString(), objectName);
  line->hide();
  return line;
}

void showMessage(QLabel* line, const QString& text) {
  line->setText(text);
  // A hidden label takes no room in its layout, so the form closes up when the message goes.
  line->setVisible(!text.isEmpty());
}

void refocusAfterSaving(QWidget* form, QWidget* field) {
  // The window's own focus widget: while a dialog is closing the window
  // may not be active yet, and it gets this one back when it is.
  QWidget* focused = form->window()->focusWidget();
  // Focus that is already inside the form stays put, so a user who has moved on to another input
  // is not pulled back.
  if (!focused || !form->isAncestorOf(focused)) field->setFocus(Qt::OtherFocusReason);
}

QLineEdit* boundField(QVBoxLayout* column, const QString& caption, const QString& objectName,
                      OperationsController& screen, void (OperationsController::*set)(const QString&), int maxLength) {
  auto* field = new QLineEdit;
  field->setObjectName(objectName);
  // With 0 the field keeps QLineEdit's own default limit.
  if (maxLength > 0) field->setMaxLength(maxLength);
  // textEdited fires for the user's typing but not for setText, so writing a value into the field
  // from code does not call the setter again.
  QObject::connect(field, &QLineEdit::textEdited, &screen, set);
  column->addWidget(captionedField(caption, field));
  return field;
}

FormEnd formEnd(QVBoxLayout* column, const QString& buttonText, const QString& buttonName) {
  QLabel* message = messageLine(QStringLiteral("operations-message"));
  column->addWidget(message);
  auto* button = new QPushButton(buttonText);
  button->setObjectName(buttonName);
  setButtonKind(button, ButtonKind::filled);
  column->addWidget(button, 0, Qt::AlignLeft);
  return {message, button};
}

QPushButton* textButton(const QString& text, std::function<void()> action, const QString& objectName) {
  QPushButton* button = makeButton(text, ButtonKind::text, {.objectName = objectName});
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] { action(); });
  return button;
}

}  // namespace carvelo
