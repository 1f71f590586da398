#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace carvelo {

class OperationsController;
class VelCard;

// A card whose content stands in one column.
struct CardColumn {
  VelCard* card;
  QVBoxLayout* column;
};
CardColumn cardColumn(const QString& objectName = QString());

// The cards of a view one under the other (null ones left out); the room a
// taller page leaves stays below them.
QVBoxLayout* stackCards(QWidget* view, std::initializer_list<QWidget*> cards);

// A section title with an "About this" hint beside it.
QWidget* headingWithHint(const QString& title, const QString& hint);

// The plain line of a screen's message; hidden while empty.
QLabel* messageLine(const QString& objectName);
void showMessage(QLabel* line, const QString& text);

// Brings the keyboard focus back into a form once a save has ended: the
// controls disabled while saving pass it on to whatever follows them.
void refocusAfterSaving(QWidget* form, QWidget* field);

// A one-line input under its caption that hands every edit to the screen.
QLineEdit* boundField(QVBoxLayout* column, const QString& caption, const QString& objectName,
                      OperationsController& screen, void (OperationsController::*set)(const QString&),
                      int maxLength = 0);

// The end of a form: its message line, then its filled button.
struct FormEnd {
  QLabel* message;
  QPushButton* button;
};
FormEnd formEnd(QVBoxLayout* column, const QString& buttonText, const QString& buttonName);

// A text button that runs `action`.
QPushButton* textButton(const QString& text, std::function<void()> action, const QString& objectName = QString());

}  // namespace carvelo
