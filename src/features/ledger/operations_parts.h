#pragma once

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace carvelo {

class VelCard;

// A card whose content stands in one column.
struct CardColumn {
  VelCard* card;
  QVBoxLayout* column;
};
CardColumn cardColumn(const QString& objectName = QString());

// A section title with an "About this" hint beside it.
QWidget* headingWithHint(const QString& title, const QString& hint);

// The plain line of a screen's message; hidden while empty.
QLabel* messageLine(const QString& objectName);
void showMessage(QLabel* line, const QString& text);

// A text button that runs `action`.
QPushButton* textButton(const QString& text, std::function<void()> action, const QString& objectName = QString());

}  // namespace carvelo
