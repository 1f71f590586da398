#pragma once

#include <QString>

class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace carvelo {

// The small pieces the medicine pages are built from.

// A wrapping line of secondary text in the muted colour.
QLabel* mutedText(const QString& text, double size = 12);
// The title of a section inside a card.
QLabel* sectionTitle(const QString& text);
// The running bar shown while something loads.
QProgressBar* busyIndicator();
// Puts `next` where `shown` stands in `layout`; the old widget is deleted
// later, since one of its buttons may have asked for the change.
void replaceShown(QVBoxLayout* layout, QWidget*& shown, QWidget* next);

}  // namespace carvelo
